#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "shader/load.hpp"
#include "shader/shader.hpp"

namespace duskloom::shader {
namespace {

namespace fs = std::filesystem;

// A fresh directory for one test, removed afterwards.
class ShaderFiles : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "duskloom-shader-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path write(const std::string& name, std::string_view content) {
        fs::path path = dir_ / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary)
            .write(content.data(), std::streamsize(content.size()));
        return path;
    }

    fs::path dir_;
};

const std::string_view glsl_source = "void main() {\n    gl_FragColor = vec4(1.0);\n}\n";

TEST_F(ShaderFiles, ChoosesTheLanguageFromTheFileName) {
    struct Case {
        std::string name;
        bool wgsl;
    };
    const Case cases[] = {
        {"sky.wgsl", true},  {"..wgsl", true},        {"sky.frag.wgsl", true},
        {"sky.WGSL", false}, {"sky.Wgsl", false},     {"sky.wgsl.txt", false},
        {"sky.frag", false}, {"sky.glsl", false},     {"sky", false},
        {"sky.", false},     {".wgsl", false},        {"dir.wgsl/shader", false},
        {"sky.\xFF", false}, {"sky.wgsl\xFF", false}, {"sky.wgs\xC3\xA9", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = load(write(c.name, glsl_source));
        ASSERT_TRUE(result.has_value()) << result.error().message();
        if (c.wgsl) {
            ASSERT_TRUE(std::holds_alternative<PreparedShader::Wgsl>(result->value));
            EXPECT_EQ(std::get<PreparedShader::Wgsl>(result->value).text, glsl_source);
        } else {
            ASSERT_TRUE(std::holds_alternative<PreparedShader::Glsl>(result->value));
            EXPECT_EQ(std::get<PreparedShader::Glsl>(result->value).text, adapt_glsl(glsl_source));
        }
    }
}

TEST(FileExtension, TakesTheLastComponentAfterItsFinalDot) {
    struct Case {
        std::string path;
        std::optional<std::string> extension;
    };
    const Case cases[] = {
        {"sky.wgsl", "wgsl"},
        {"a/b.c/sky.frag.wgsl", "wgsl"},
        {"sky.", ""},
        {"sky", std::nullopt},
        {".wgsl", std::nullopt},
        {"dir/.wgsl", std::nullopt},
        {"..wgsl", "wgsl"},
        {"dir.wgsl/shader", std::nullopt},
        {"shaders/..", std::nullopt},
        {"..", std::nullopt},
        {".", std::nullopt},
        {"/", std::nullopt},
        {"", std::nullopt},
        {"dir/sky.wgsl/", "wgsl"},
        {"dir/sky.wgsl/.", "wgsl"},
        {"sky.\xFF", "\xFF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(file_extension(c.path), c.extension) << testing::PrintToString(c.path);
}

TEST_F(ShaderFiles, KeepsWgslTextByteForByteAfterAByteOrderMark) {
    const std::string text =
        "@fragment\r\nfn main() -> @location(0) vec4<f32> {  \r\n"
        "    return vec4<f32>(1.0);\t \r\n}\r\n  \n\r";
    for (const std::string& file : {"\xEF\xBB\xBF" + text, text}) {
        auto result = load(write("sky.wgsl", file));
        ASSERT_TRUE(result.has_value());
        ASSERT_TRUE(std::holds_alternative<PreparedShader::Wgsl>(result->value));
        EXPECT_EQ(std::get<PreparedShader::Wgsl>(result->value).text, text);
    }
    // Only a leading mark goes.
    const std::string inner = "// \xEF\xBB\xBF\n" + text;
    auto result = load(write("sky.wgsl", inner));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(std::get<PreparedShader::Wgsl>(result->value).text, inner);
}

TEST_F(ShaderFiles, PreparesGlslWithWhatMessagesNeed) {
    const std::string text = "void main() {\n    gl_FragColor = vec4(iTime);\n}\n";
    const auto path = write("sky.frag", "\xEF\xBB\xBF" + text);
    auto result = load(path);
    ASSERT_TRUE(result.has_value()) << result.error().message();
    const auto& glsl = std::get<PreparedShader::Glsl>(result->value);
    auto expected = prepare_glsl(text, path.string());
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(glsl.text, expected->text);
    EXPECT_EQ(glsl.file_name, path.string());
    EXPECT_EQ(glsl.source, text);
    EXPECT_EQ(glsl.interface, expected->interface);
    ASSERT_EQ(glsl.interface.shadertoy_inputs.size(), 1u);
    EXPECT_EQ(glsl.interface.shadertoy_inputs[0].name, "iTime");
    EXPECT_EQ(glsl.lines, expected->lines);
    EXPECT_NE(glsl.text.find("uniform ShadertoyInputs"), std::string::npos);
}

TEST_F(ShaderFiles, RefusesShadersThatReadOtherTextures) {
    const std::string text =
        "uniform sampler2D picture;\n"
        "void mainImage(out vec4 c, in vec2 p) {\n"
        "    c = texture(picture, p) + texture(iChannel1, p);\n}\n";
    auto result = load(write("tex.frag", text));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "shader reads picture, and duskloom provides no textures");
    EXPECT_TRUE(result.error().causes().empty());
}

TEST_F(ShaderFiles, CompletesWgslWrittenAroundShaderMain) {
    const std::string text =
        "fn shader_main(frag_coord: vec2<f32>) -> vec4<f32> {\n"
        "    let uv = frag_coord / i_resolution.xy;\n"
        "    return textureSample(i_channel1, sampler1, uv) * i_time;\n}\n";
    auto result = load(write("toy.wgsl", text));
    ASSERT_TRUE(result.has_value()) << result.error().message();
    const auto& wgsl = std::get<PreparedShader::Wgsl>(result->value);
    // The user's lines come first and keep their numbers; the host's part follows.
    EXPECT_TRUE(wgsl.text.starts_with(text));
    EXPECT_NE(wgsl.text.find("@fragment"), std::string::npos);
    EXPECT_NE(wgsl.text.find(fmt::format("@group(0) @binding({}) var i_channel1: texture_2d<f32>;",
                                         channel_binding(1))),
              std::string::npos);
    EXPECT_EQ(wgsl.channels, 0b10u);
    EXPECT_TRUE(wgsl.shadertoy_inputs);

    // A file with an entry point of its own is taken as it is.
    const std::string own =
        "@fragment fn main() -> @location(0) vec4<f32> {\n"
        "    return vec4<f32>(1.0);\n}\nfn shader_main() {}\n";
    auto kept = load(write("own.wgsl", own));
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(std::get<PreparedShader::Wgsl>(kept->value).text, own);
}

TEST_F(ShaderFiles, ReadsLargeFilesWhole) {
    std::string text;
    while (text.size() < 300 * 1024)
        text += "// a long comment line that pads the shader file out \u00E9\u20AC\n";
    auto result = load(write("big.wgsl", text));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(std::get<PreparedShader::Wgsl>(result->value).text, text);
}

TEST_F(ShaderFiles, EmptyFiles) {
    auto wgsl = load(write("empty.wgsl", ""));
    ASSERT_TRUE(wgsl.has_value());
    EXPECT_EQ(std::get<PreparedShader::Wgsl>(wgsl->value).text, "");

    auto glsl = load(write("empty.frag", ""));
    ASSERT_TRUE(glsl.has_value());
    EXPECT_EQ(std::get<PreparedShader::Glsl>(glsl->value).text, adapt_glsl(""));
}

void expect_read_error(const Result<PreparedShader>& result, const std::string& shown,
                       const std::string& cause) {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "failed to read shader file: " + shown);
    EXPECT_EQ(result.error().causes(), std::vector<std::string>{cause});
}

TEST_F(ShaderFiles, ReportsMissingFilesWhateverTheirName) {
    for (std::string name : {"shaders/x.wgsl", "x.frag", "x"}) {
        fs::path path = dir_ / name;
        expect_read_error(load(path), path.string(), "No such file or directory (os error 2)");
    }
    fs::path relative = "shaders/does-not-exist.wgsl";
    expect_read_error(load(relative), "shaders/does-not-exist.wgsl",
                      "No such file or directory (os error 2)");
}

TEST_F(ShaderFiles, ReportsDirectories) {
    fs::create_directories(dir_ / "looks.wgsl");
    expect_read_error(load(dir_ / "looks.wgsl"), (dir_ / "looks.wgsl").string(),
                      "Is a directory (os error 21)");
    expect_read_error(load(dir_), dir_.string(), "Is a directory (os error 21)");
}

TEST_F(ShaderFiles, RefusesAnythingButASmallRegularFile) {
    const fs::path fifo = dir_ / "pipe.frag";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    const fs::path socket_path = dir_ / "socket.wgsl";
    const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socket_path.native().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socket_path.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(sock);

    // Sparse: large without using the disk.
    const fs::path big = write("big.frag", "");
    fs::resize_file(big, 300 * 1024 * 1024);
    const fs::path just_over = write("just-over.wgsl", std::string(max_file_size + 1, 'a'));

    const fs::path link = dir_ / "zero.frag";
    fs::create_symlink("/dev/zero", link);

    const std::string too_large = "file is larger than 4194304 bytes";
    struct Case {
        fs::path path;
        std::string cause;
    };
    const Case cases[] = {
        {"/dev/zero", "not a regular file (a character device)"},
        {"/dev/urandom", "not a regular file (a character device)"},
        {"/dev/null", "not a regular file (a character device)"},
        {link, "not a regular file (a character device)"},
        {fifo, "not a regular file (a named pipe)"},
        {socket_path, "not a regular file (a socket)"},
        {big, too_large},
        {just_over, too_large},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        expect_read_error(load(c.path), c.path.string(), c.cause);
    }
}

TEST_F(ShaderFiles, ReadsAFileOfExactlyTheLargestSize) {
    const std::string text(max_file_size, 'a');
    auto result = load(write("edge.wgsl", text));
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(std::get<PreparedShader::Wgsl>(result->value).text, text);
}

TEST(ReadTextFile, ReadsFilesThatClaimNoSize) {
    // /proc files report a size of 0 but have content.
    auto status = read_text_file("/proc/self/status");
    ASSERT_TRUE(status.has_value()) << status.error().message();
    EXPECT_TRUE(status->starts_with("Name:")) << *status;
}

TEST_F(ShaderFiles, RejectsInvalidUtf8InEitherLanguage) {
    const std::string_view bad_texts[] = {
        "void main() {}\n\xFF\n",
        "\xC0\xAF",          // overlong
        "// \xED\xA0\x80",   // surrogate
        "\xF4\x90\x80\x80",  // beyond U+10FFFF
        "ends early \xE2\x82",
    };
    for (std::string name : {"bad.wgsl", "bad.frag", "bad"}) {
        for (auto text : bad_texts) {
            fs::path path = write(name, text);
            expect_read_error(load(path), path.string(), "stream did not contain valid UTF-8");
        }
    }
}

TEST_F(ShaderFiles, ShowsNonUtf8PathsWithReplacementCharacters) {
    fs::path missing = dir_ / "gl\xFF\xFEow/sky\xE2\x82.wgsl";
    expect_read_error(load(missing), dir_.string() + "/gl\uFFFD\uFFFDow/sky\uFFFD.wgsl",
                      "No such file or directory (os error 2)");

    fs::path bad = write("sky\xC0.frag", "\x80");
    expect_read_error(load(bad), dir_.string() + "/sky\uFFFD.frag",
                      "stream did not contain valid UTF-8");
}

}  // namespace
}  // namespace duskloom::shader
