// Shader files and projects read into scenes: which pass reads what, pictures decoded in the
// order shaders read them, and errors that name the user's file and line.
#include "scene/source.hpp"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "../image/write_image.hpp"
#include "compiler/shader_program.hpp"
#include "scene/wgs_file.hpp"

namespace duskloom::scene {
namespace {

namespace fs = std::filesystem;

// Gives each test a folder of its own under the system's temporary folder and writes shader,
// picture and project files into it. Tests keep the path that `write` returns, or build one from
// `dir_`, and pass it to `load`.
class SceneFiles : public testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name together keep tests that run at the same time in
        // separate processes out of each other's folder.
        dir_ = fs::temp_directory_path() /
               ("duskloom-scene-" + std::to_string(::getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so a run that ended before `TearDown` may have left a folder of
        // this name. Old files in it could otherwise satisfy a reference that the test expects to
        // be missing.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path write(const std::string& name, const std::string& text) {
        const auto path = dir_ / name;
        // Lets a name contain folders, such as `media/tex.png`, without the test creating them
        // first.
        fs::create_directories(path.parent_path());
        // Binary mode keeps line ends as given on every platform. The temporary stream is closed
        // at the end of this statement, so the file is complete before the path is returned.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    void write_bytes(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        fs::create_directories((dir_ / name).parent_path());
        std::ofstream(dir_ / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    // A 1x2 RGB picture: a red row over a blue one.
    std::vector<std::uint8_t> red_over_blue() {
        // Samples run row by row with three bytes per pixel: the first three are the red top row,
        // the last three the blue bottom row.
        return image::testing_support::write_png({.width = 1,
                                                  .height = 2,
                                                  .colour_type = PNG_COLOR_TYPE_RGB,
                                                  .bit_depth = 8,
                                                  .samples = {255, 0, 0, 0, 0, 255}});
    }

    fs::path dir_;
};

// Returns a reference into the pass's shader, so the pass must outlive it. `std::get` throws if
// the shader holds another alternative, which fails a test that expected GLSL but got WGSL.
const shader::PreparedShader::Glsl& glsl_of(const SourcePass& pass) {
    return std::get<shader::PreparedShader::Glsl>(pass.shader->value);
}

// Loads a main file that names a buffer, a picture and the keyboard, then follows each one to the
// channel it ends up on. Only the main file is passed to `load`; the buffer is found through its
// directive.
TEST_F(SceneFiles, ADirectiveProjectBecomesPassesInDrawingOrder) {
    write_bytes("pictures/two.png", red_over_blue());
    write("buf.glsl",
          "#iChannel0 \"self\"\n"
          "void mainImage(out vec4 c, in vec2 p) { c = texture(iChannel0, p) + 1.0; }\n");
    const auto main = write("main.glsl",
                            "#iChannel0 \"file://buf.glsl\"\n"
                            "#iChannel1 \"file://pictures/two.png\"\n"
                            "#iChannel1::MagFilter \"Nearest\"\n"
                            "#iKeyboard\n"
                            "void mainImage(out vec4 c, in vec2 p) {\n"
                            "    c = texture(iChannel0, p) + texture(iChannel1, p)"
                            " + float(isKeyDown(Key_A));\n"
                            "}\n");
    auto source = load(main);
    ASSERT_TRUE(source) << format_report(source.error());
    // The lines below index both passes, so a wrong count has to end the test here. The buffer is
    // expected first because the main pass reads what it draws.
    ASSERT_EQ(source->passes.size(), 2u);
    const auto& buffer = source->passes[0];
    const auto& shown = source->passes[1];

    // The buffer reads itself and is read: its coordinates count from the picture's first row.
    const auto* self = std::get_if<PassReference>(&buffer.channels[0].source);
    ASSERT_NE(self, nullptr);
    // `pass` is an index into `source->passes`. The buffer is entry 0, so a 0 in its own channel
    // means that it reads itself.
    EXPECT_EQ(self->pass, 0u);
    // The two passes must differ here: the buffer's text mentions `duskloom_v_uv`, while the text
    // of the pass nobody reads does not.
    EXPECT_NE(glsl_of(buffer).text.find("duskloom_v_uv"), std::string::npos);
    EXPECT_EQ(glsl_of(shown).text.find("duskloom_v_uv"), std::string::npos);

    const auto* reads_buffer = std::get_if<PassReference>(&shown.channels[0].source);
    ASSERT_NE(reads_buffer, nullptr);
    EXPECT_EQ(reads_buffer->pass, 0u);
    // The picture is flipped: its bottom (blue) row is the first one shaders read.
    const auto* picture = std::get_if<Picture>(&shown.channels[1].source);
    ASSERT_NE(picture, nullptr);
    // One by two texels at four bytes each make 8 bytes. Byte 2 is the blue part of the first
    // texel and byte 4 the red part of the second, so the two checks below fix the row order.
    ASSERT_EQ(picture->image->rgba.size(), 8u);
    EXPECT_EQ(picture->image->rgba[2], 255) << "blue first";
    EXPECT_EQ(picture->image->rgba[4], 255) << "red second";
    EXPECT_EQ(picture->sampler.magnify, WGPUFilterMode_Nearest);
    // The keyboard takes a free channel: a 256x3 picture of keys all up.
    const auto keyboard = std::ranges::find_if(shown.channels, [](const Channel& channel) {
        const auto* still = std::get_if<Picture>(&channel.source);
        return still != nullptr && still->image->width == 256 && still->image->height == 3;
    });
    EXPECT_NE(keyboard, shown.channels.end());

    // Every pass compiles as it will be drawn.
    for (const auto& pass : source->passes) {
        // Loading alone does not show that the generated text is valid GLSL; preparing the program
        // does. This catches a channel or key helper that was declared wrongly although the checks
        // above passed.
        auto program = compiler::ShaderProgram::prepare(*pass.shader);
        EXPECT_TRUE(program) << format_report(program.error());
    }
}

// The WGSL counterpart of the GLSL project above: a buffer that reads itself and a main pass that
// reads the buffer. Both channel references must therefore lead to pass 0.
TEST_F(SceneFiles, WgslPassesTakeTheDirectivesToo) {
    write("buf.wgsl",
          "#iChannel0 \"self\"\n"
          "fn shader_main(frag_coord: vec2<f32>) -> vec4<f32> {\n"
          "    return textureLoad(i_channel0, vec2<i32>(frag_coord), 0) + 1.0;\n}\n");
    const auto main = write("main.wgsl",
                            "#iChannel0 \"file://buf.wgsl\"\n"
                            "fn shader_main(frag_coord: vec2<f32>) -> vec4<f32> {\n"
                            "    return textureSample(i_channel0, sampler0,"
                            " frag_coord / i_resolution.xy);\n}\n");
    auto source = load(main);
    ASSERT_TRUE(source) << format_report(source.error());
    ASSERT_EQ(source->passes.size(), 2u);
    const auto& buffer = std::get<shader::PreparedShader::Wgsl>(source->passes[0].shader->value);
    const auto& shown = std::get<shader::PreparedShader::Wgsl>(source->passes[1].shader->value);
    // The directive's line is empty: the user's lines keep their numbers.
    EXPECT_TRUE(buffer.text.starts_with("\nfn shader_main("));
    // The buffer is read as a picture: its coordinates count from the first row.
    EXPECT_NE(buffer.text.find("let frag_coord = duskloom_position.xy;"), std::string::npos);
    // The main pass is not read by another pass, so it must not get the line that the buffer has.
    EXPECT_EQ(shown.text.find("let frag_coord = duskloom_position.xy;"), std::string::npos);
    const auto* self = std::get_if<PassReference>(&source->passes[0].channels[0].source);
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(self->pass, 0u);
    const auto* read = std::get_if<PassReference>(&source->passes[1].channels[0].source);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->pass, 0u);
    for (const auto& pass : source->passes) {
        auto program = compiler::ShaderProgram::prepare(*pass.shader);
        EXPECT_TRUE(program) << format_report(program.error());
    }
}

// A WgShadertoy container as its editor writes one.
std::vector<std::uint8_t> wgs_container(const std::string& shader,
                                        const std::vector<image::Image>& pictures) {
    // Layout: the name and a zero byte, one byte for the number of pictures, a four-byte number,
    // the shader and a zero byte, then each picture as width, height and RGBA bytes. Nothing is
    // checked here, so tests can build containers that must be refused.
    std::vector<std::uint8_t> bytes;
    // Appends the lowest `size` bytes of `value`, least significant first: 258 with size 4 becomes
    // 2, 1, 0, 0. Higher bytes are dropped silently.
    const auto number = [&](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    for (char c : std::string("Untitled"))
        bytes.push_back(static_cast<std::uint8_t>(c));
    bytes.push_back(0);
    // A single byte holds the count, so a test can pass at most 255 pictures before it wraps
    // around.
    number(static_cast<std::uint32_t>(pictures.size()), 1);
    number(1, 4);
    bytes.insert(bytes.end(), shader.begin(), shader.end());
    bytes.push_back(0);
    for (const auto& picture : pictures) {
        number(picture.width, 4);
        number(picture.height, 4);
        bytes.insert(bytes.end(), picture.rgba.begin(), picture.rgba.end());
    }
    return bytes;
}

TEST_F(SceneFiles, WgShadertoyFilesAndMainImageProjects) {
    // The shader reads `texture1` only, although the container below holds two pictures. This
    // separates the channels a shader uses from the pictures a file binds.
    const std::string shader =
        "fn main_image(frag_color: vec4<f32>, frag_coord: vec2<f32>) -> "
        "vec4<f32> {\n"
        "    let uv = frag_coord / u.resolution;\n"
        "    return image(texture1, sampler1, uv) + u.time;\n}\n";
    // The two rows have different colours so that a flipped picture would show in the comparison
    // below; the one-texel picture could not reveal it.
    const image::Image red_over_green{1, 2, {255, 0, 0, 255, 0, 255, 0, 255}};
    const image::Image blue{1, 1, {0, 0, 255, 255}};
    write_bytes("toy.wgs", wgs_container(shader, {blue, red_over_green}));
    auto source = load(dir_ / "toy.wgs");
    ASSERT_TRUE(source) << format_report(source.error());
    ASSERT_EQ(source->passes.size(), 1u);
    const auto& wgsl = std::get<shader::PreparedShader::Wgsl>(source->passes[0].shader->value);
    // The user's text has to stay at the very start, with the helpers after it, so that line
    // numbers in compiler messages match the file.
    EXPECT_TRUE(wgsl.text.starts_with(shader));
    EXPECT_EQ(wgsl.style, shader::PreparedShader::Wgsl::Style::main_image);
    // Bit n stands for channel n. Only `texture1` appears in the shader, so bit 1 is set and bit 0
    // stays clear, even though channel 0 has a picture bound.
    EXPECT_EQ(wgsl.channels, 0b10u);
    // The helper under its name of now and of the first versions.
    EXPECT_NE(wgsl.text.find("fn image("), std::string::npos);
    EXPECT_NE(wgsl.text.find("fn texture("), std::string::npos);
    // Every picture is bound as the file holds it, top row first, read texel by texel.
    for (std::size_t channel : {0u, 1u}) {
        const auto* picture = std::get_if<Picture>(&source->passes[0].channels[channel].source);
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->image->rgba, (channel == 0 ? blue : red_over_green).rgba);
        EXPECT_EQ(picture->sampler.magnify, WGPUFilterMode_Nearest);
        EXPECT_EQ(picture->sampler.wrap, WGPUAddressMode_ClampToEdge);
    }
    EXPECT_TRUE(source->warnings.empty());
    auto program = compiler::ShaderProgram::prepare(*source->passes[0].shader);
    EXPECT_TRUE(program) << format_report(program.error());

    // The same style in a .wgsl file with a directive: the picture keeps its row order too.
    write_bytes("pic.png", red_over_blue());
    const auto main = write("main.wgsl", "#iChannel0 \"file://pic.png\"\n" + shader);
    auto project = load(main);
    ASSERT_TRUE(project) << format_report(project.error());
    const auto* picture = std::get_if<Picture>(&project->passes[0].channels[0].source);
    ASSERT_NE(picture, nullptr);
    // Red comes first, whereas the same picture in the `mainImage` project above starts with blue.
    // The entry style decides the row order, not the directive.
    EXPECT_EQ(picture->image->rgba[0], 255);

    // A broken container names the file.
    auto cut = wgs_container(shader, {red_over_green});
    // The only picture has 8 bytes of texels at the end of the file. Removing 3 leaves 5, so its
    // size can still be read but its texels are incomplete.
    cut.resize(cut.size() - 3);
    write_bytes("cut.wgs", cut);
    auto broken = load(dir_ / "cut.wgs");
    ASSERT_FALSE(broken);
    EXPECT_NE(format_report(broken.error()).find("cut.wgs"), std::string::npos);
    EXPECT_NE(format_report(broken.error()).find("picture 1 of 1 is cut short"), std::string::npos);
}

// Calls the parser on bytes in memory and compares whole messages. A sound container is parsed
// first, which shows that the refusals below come from the damage and not from the way the
// container is built.
TEST(WgsContainer, RefusesWhatIsNotWholeOrTooLarge) {
    const std::string shader =
        "fn main_image(c: vec4<f32>, p: vec2<f32>) -> vec4<f32> { return c; }";
    // Two by two texels take 16 bytes. The cases below rely on this number when they cut from the
    // end.
    const auto whole =
        wgs_container(shader, {image::Image{2, 2, std::vector<std::uint8_t>(16, 7)}});
    ASSERT_TRUE(parse_wgs(whole));
    EXPECT_EQ(parse_wgs(whole)->shader, shader);

    struct Case {
        std::string name;
        std::vector<std::uint8_t> bytes;
        std::string message;
    };
    // The byte 0xFF never occurs in UTF-8. The container is otherwise complete and has no
    // pictures, so the text is the only reason to refuse it.
    auto invalid_text = wgs_container("fn main_image() {}\xff", {});
    auto huge = wgs_container(shader, {});
    // `Untitled` fills bytes 0 to 7 and its zero is byte 8, so byte 9 is the picture count.
    huge[9] = 1;  // one picture ...
    // Appends width 100000 and height 2 in little-endian order, but no texels. The expected
    // message is about the size, so the size must be checked before the missing texels are
    // noticed.
    for (std::uint32_t side : {100000u, 2u})
        for (int i = 0; i < 4; ++i)
            huge.push_back(static_cast<std::uint8_t>(side >> (8 * i)));
    // Twenty bytes are the 14 before the shader plus `fn mai`, with no closing zero. Cutting 16 +
    // 2 bytes removes the texels and half of the height, so even the picture's size is incomplete.
    const std::vector<Case> cases = {
        {"empty", {}, "not a WgShadertoy file: it ends before its shader does"},
        {"no shader end", std::vector<std::uint8_t>(whole.begin(), whole.begin() + 20),
         "not a WgShadertoy file: it ends before its shader does"},
        {"texels cut", std::vector<std::uint8_t>(whole.begin(), whole.end() - 1),
         "picture 1 of 1 is cut short"},
        {"size cut", std::vector<std::uint8_t>(whole.begin(), whole.end() - 16 - 2),
         "picture 1 of 1 is cut short"},
        {"not UTF-8", invalid_text, "the shader text is not valid UTF-8"},
        {"too large", huge, "picture 1 is 100000x2, which is empty or larger than 16384x16384"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = parse_wgs(c.bytes);
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error().message(), c.message);
    }
}

TEST_F(SceneFiles, ErrorsNameTheUsersFileAndLine) {
    write("common.glsl", "float twice(float x) {\n    return 2.0 * x\n}\n");
    const auto main = write("main.glsl",
                            "#include \"file://common.glsl\"\n"
                            "void mainImage(out vec4 c, in vec2 p) { c = vec4(twice(p.x)); }\n");
    auto source = load(main);
    // Loading succeeds despite the mistake, because the GLSL is compiled only by `prepare` below.
    // That error must still lead back to the included file rather than to the main file or the
    // combined text.
    ASSERT_TRUE(source) << format_report(source.error());
    auto program = compiler::ShaderProgram::prepare(*source->passes[0].shader);
    ASSERT_FALSE(program);
    const auto report = format_report(program.error());
    EXPECT_NE(report.find((dir_ / "common.glsl").string() + ":3: error:"), std::string::npos)
        << report;
    EXPECT_NE(report.find("  3 | }"), std::string::npos) << report;
}

TEST_F(SceneFiles, ABrokenPictureIsAnErrorNamingItsFileAndLine) {
    auto png = red_over_blue();
    // Twenty bytes reach past the 12-byte end chunk of a PNG into the chunk before it, so the
    // picture itself is damaged and not just its end mark.
    png.resize(png.size() - 20);
    write_bytes("cut.png", png);
    const auto main =
        write("main.glsl",
              "// a picture\n"
              "#iChannel0 \"file://cut.png\"\n"
              "void mainImage(out vec4 c, in vec2 p) { c = texture(iChannel0, p); }\n");
    auto source = load(main);
    ASSERT_FALSE(source);
    const auto report = format_report(source.error());
    EXPECT_NE(report.find(main.string() + ":2"), std::string::npos) << report;
    EXPECT_NE(report.find("cut.png"), std::string::npos) << report;
}

// Covers files without any directive: a channel that is read but has no source gets the noise
// picture and a warning, while a `backbuffer` uniform becomes a reference to the pass itself,
// without a warning.
TEST_F(SceneFiles, SingleFilesReadNoiseAndTheirOwnLastFrame) {
    const auto noise = write("noise.frag",
                             "void mainImage(out vec4 c, in vec2 p) {\n"
                             "    c = texture(iChannel2, p / iResolution.xy);\n}\n");
    auto source = load(noise);
    ASSERT_TRUE(source) << format_report(source.error());
    ASSERT_EQ(source->passes.size(), 1u);
    const auto* picture = std::get_if<Picture>(&source->passes[0].channels[2].source);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->image, noise_picture());
    EXPECT_TRUE(picture->sampler.mipmaps);
    EXPECT_EQ(picture->sampler.wrap, WGPUAddressMode_Repeat);
    ASSERT_EQ(source->warnings.size(), 1u);
    // The warning has to name the channel and also show the directive that would give it a source.
    EXPECT_NE(source->warnings[0].find("iChannel2 has no source"), std::string::npos);
    EXPECT_NE(source->warnings[0].find("#iChannel2"), std::string::npos);

    const auto trails =
        write("trails.frag",
              "uniform vec2 resolution;\nuniform sampler2D backbuffer;\n"
              "void main() {\n"
              "    gl_FragColor = texture2D(backbuffer, gl_FragCoord.xy / resolution);\n"
              "}\n");
    auto sandbox = load(trails);
    ASSERT_TRUE(sandbox) << format_report(sandbox.error());
    const auto* last =
        std::get_if<PassReference>(&sandbox->passes[0].channels[shader::backbuffer_channel].source);
    ASSERT_NE(last, nullptr);
    // The file has a single pass, so index 0 is that pass itself: it reads its own previous frame.
    EXPECT_EQ(last->pass, 0u);
    EXPECT_EQ(last->sampler.magnify, WGPUFilterMode_Nearest);
    EXPECT_EQ(last->sampler.wrap, WGPUAddressMode_ClampToEdge);
    EXPECT_TRUE(sandbox->warnings.empty());
}

// Inputs are tied to buffers by id: output 257 of Buffer A is the input 257 of both passes.
// Textures are looked up in the `media` folder beside the export, so `/media/a/tex.png` is found
// as `media/tex.png`, while `gone.jpg` is left out on purpose.
TEST_F(SceneFiles, AShadertoyExportReadsItsBuffersAndMedia) {
    write_bytes("media/tex.png", red_over_blue());
    const auto json = write("export.json", R"({"Shader": {"renderpass": [
      {"type": "buffer", "name": "Buffer A", "outputs": [{"id": 257, "channel": 0}],
       "inputs": [{"id": 257, "ctype": "buffer", "channel": 0,
                   "src": "/media/previz/buffer00.png",
                   "sampler": {"filter": "nearest", "wrap": "clamp", "vflip": "true"}}],
       "code": "void mainImage(out vec4 c, in vec2 p) { c = texture(iChannel0, p) + 1.0; }"},
      {"type": "image", "name": "Image", "outputs": [{"id": 37, "channel": 0}],
       "inputs": [{"id": 257, "ctype": "buffer", "channel": 0,
                   "src": "/media/previz/buffer00.png",
                   "sampler": {"filter": "linear", "wrap": "clamp", "vflip": "true"}},
                  {"id": 9, "ctype": "texture", "channel": 1, "src": "/media/a/tex.png",
                   "sampler": {"filter": "mipmap", "wrap": "repeat", "vflip": "false"}},
                  {"id": 10, "ctype": "texture", "channel": 2, "src": "/media/a/gone.jpg",
                   "sampler": {"filter": "linear", "wrap": "repeat", "vflip": "true"}}],
       "code": "void mainImage(out vec4 c, in vec2 p) { c = texture(iChannel0, p) + texture(iChannel1, p) + texture(iChannel2, p); }"}
    ]}})");
    auto source = load(json);
    ASSERT_TRUE(source) << format_report(source.error());
    ASSERT_EQ(source->passes.size(), 2u);
    const auto* buffer = std::get_if<PassReference>(&source->passes[1].channels[0].source);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->pass, 0u);
    const auto* picture = std::get_if<Picture>(&source->passes[1].channels[1].source);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->image->rgba[0], 255) << "not flipped: red stays first";
    // Comes from the `mipmap` filter that the export gives this input.
    EXPECT_TRUE(picture->sampler.mipmaps);
    const auto* missing = std::get_if<Picture>(&source->passes[1].channels[2].source);
    ASSERT_NE(missing, nullptr);
    // A missing media file does not make loading fail: noise takes its place, and the one warning
    // below names the file.
    EXPECT_EQ(missing->image, noise_picture());
    ASSERT_EQ(source->warnings.size(), 1u);
    EXPECT_NE(source->warnings[0].find("gone.jpg"), std::string::npos);
}

}  // namespace
}  // namespace duskloom::scene
