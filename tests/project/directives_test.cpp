/*
 * Loads small shader projects from disk with load_directives and checks the Project that comes
 * back: passes in drawing order, what their channels read, the joined text with the origin of its
 * lines, and the warnings and notes. The fixture writes the files, and its helpers turn passes and
 * channels into short texts such as "pass 0" or "texture PATH", so most expectations are lists of
 * strings. Pass numbers in those texts are positions in project.passes, where the main file comes
 * last. Failing projects are checked through their message, which names the file and line at
 * fault.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "project/project.hpp"
#include "project_files.hpp"

namespace duskloom::project {
namespace {

namespace fs = std::filesystem;

using DirectiveFiles = ProjectFiles;

// A failed load marks the test as failed and gives back an empty Project, so several callers
// assert the number of passes before they index them. EXPECT is used because ASSERT needs a
// function that returns void.
Project load_ok(const fs::path& main) {
    auto project = load_directives(main);
    EXPECT_TRUE(project.has_value()) << project.error().message();
    return project.value_or(Project{});
}

// Joins the message and its causes with " / ", as in "cannot read PATH / stream did not contain
// valid UTF-8". A project that loads gives "(loaded)", which shows up plainly in a failed
// comparison.
std::string load_error(const fs::path& main) {
    auto project = load_directives(main);
    if (project)
        return "(loaded)";
    std::string message = project.error().message();
    for (const std::string& cause : project.error().causes())
        message += " / " + cause;
    return message;
}

using Texts = std::vector<std::string>;

// Passes are collected depth first. The first line of main leads to bufB, which needs bufA, which
// needs bufC, so the order is bufC (0), bufA (1), bufB (2), main (3).
TEST_F(DirectiveFiles, DrawsDependenciesFirstInTheOrderOfTheirLines) {
    const auto main = write("main.glsl",
                            "#iChannel1 \"file://bufB.glsl\"\n"
                            "#iChannel0 \"file://./bufA.glsl\"\n"
                            "#iChannel2 \"bufA.glsl\"\n"
                            "void mainImage(out vec4 c, in vec2 p) { c = vec4(0.0); }\n");
    write("bufA.glsl",
          "#iChannel0 \"file://bufC.glsl\"\nvoid mainImage(out vec4 c, in vec2 p) {}\n");
    write("bufB.glsl",
          "#iChannel0 \"file://bufA.glsl\"\nvoid mainImage(out vec4 c, in vec2 p) {}\n");
    write("bufC.glsl", "void mainImage(out vec4 c, in vec2 p) {}\n");

    const Project project = load_ok(main);
    EXPECT_EQ(pass_names(project), (Texts{path_of("bufC.glsl"), path_of("bufA.glsl"),
                                          path_of("bufB.glsl"), main.string()}));
    ASSERT_EQ(project.passes.size(), 4u);
    // Sources are listed by channel number, not by line: main sets channel 1 first, yet its list
    // starts with channel 0, which reads bufA, pass 1.
    EXPECT_EQ(sources(project.passes[0]), Texts{});
    EXPECT_EQ(sources(project.passes[1]), Texts{"pass 0"});
    EXPECT_EQ(sources(project.passes[2]), Texts{"pass 1"});
    // The same file named twice, two ways, is one pass.
    EXPECT_EQ(sources(project.passes[3]), (Texts{"pass 1", "pass 2", "pass 1"}));
    EXPECT_TRUE(project.warnings.empty());
}

TEST_F(DirectiveFiles, PassesMayReadEachOtherAndThemselves) {
    const auto main = write("main.glsl", "#iChannel0 \"file://a.glsl\"\n");
    write("a.glsl",
          "#iChannel0 \"b.glsl\"\n#iChannel1 \"self\"\n#iChannel2 \"file://self\"\n"
          "#iChannel3 \"file://a.glsl\"\n#iChannel4 \"main.glsl\"\n");
    write("b.glsl", "#iChannel0 \"a.glsl\"\n#iChannel1 \"./b.glsl\"\n");

    const Project project = load_ok(main);
    // main reads a, a reads b, b reads a back: b is drawn first and reads a's previous frame.
    EXPECT_EQ(pass_names(project), (Texts{path_of("b.glsl"), path_of("a.glsl"), main.string()}));
    ASSERT_EQ(project.passes.size(), 3u);
    EXPECT_EQ(sources(project.passes[0]), (Texts{"pass 1", "pass 0"}));
    EXPECT_EQ(sources(project.passes[1]),
              (Texts{"pass 0", "pass 1", "pass 1", "pass 1", "pass 2"}));
    EXPECT_EQ(sources(project.passes[2]), (Texts{"pass 1"}));
}

// A relative path is tried beside the file that holds the line, then in the main file's folder,
// then in the folders above. Three files named shared.png show which place wins: the line in
// lib/helpers.glsl gets the one in lib, the line in main.glsl the one in proj.
TEST_F(DirectiveFiles, LooksBesideTheFileThenInTheMainFolderAndAbove) {
    // top/
    //   shared.png, only.png
    //   proj/main.glsl, proj/lib/helpers.glsl, proj/lib/shared.png, proj/shared.png,
    //   proj/tex/a.png
    write("top/only.png", "");
    write("top/shared.png", "");
    write("top/proj/shared.png", "");
    write("top/proj/lib/shared.png", "");
    write("top/proj/tex/a.png", "");
    write("top/proj/lib/helpers.glsl",
          "#iChannel0 \"shared.png\"\n"   // beside the included file first
          "#iChannel1 \"only.png\"\n"     // in a folder above the main file
          "#iChannel2 \"tex/a.png\"\n");  // under the main file's folder
    const auto main = write("top/proj/main.glsl",
                            "#include \"file://lib/helpers.glsl\"\n"
                            "#iChannel3 \"shared.png\"\n"
                            "#iChannel4 \"file:///./tex/a.png\"\n"
                            "#iChannel5 'file://tex/a.png'\n"
                            "#iChannel6 \"" +
                                path_of("top/only.png") +
                                "\"\n"
                                "#iChannel7 \"file://" +
                                path_of("top/proj/tex/a.png") +
                                "\"\n"
                                "#iChannel8 \"tex\\\\a.png\"\n"
                                "#iChannel9 \"lib/../tex/a.png\"\n");
    const Project project = load_ok(main);
    // The included file makes no pass of its own: its channels 0 to 2 join channels 3 to 9 of the
    // main file in one pass.
    ASSERT_EQ(project.passes.size(), 1u);
    const std::string a = path_of("top/proj/tex/a.png");
    EXPECT_EQ(sources(project.passes[0]),
              (Texts{"texture " + path_of("top/proj/lib/shared.png"),
                     "texture " + path_of("top/only.png"), "texture " + a,
                     "texture " + path_of("top/proj/shared.png"), "texture " + a, "texture " + a,
                     "texture " + path_of("top/only.png"), "texture " + a, "texture " + a,
                     "texture " + a}));
}

// Absolute paths that do not exist here are still matched by their last parts:
// D:/_workspace/proj/tex/a.png ends in tex/a.png, which lies in the main file's folder. Drive
// letters and backslashes are accepted for this.
TEST_F(DirectiveFiles, PathsWrittenOnAnotherMachineFindTheProjectsFiles) {
    write("proj/tex/a.png", "");
    write("proj/buf/b.glsl", "void mainImage(out vec4 c, in vec2 p) { c = vec4(1.0); }\n");
    const auto main = write("proj/main.glsl",
                            "#iChannel0 \"file://D:/_workspace/proj/tex/a.png\"\n"
                            "#iChannel1 \"C:\\\\Users\\\\them\\\\proj\\\\buf\\\\b.glsl\"\n"
                            "#iChannel2 \"file:///home/them/Downloads/proj/tex/a.png\"\n");
    const Project project = load_ok(main);
    ASSERT_EQ(project.passes.size(), 2u);
    const std::string a = path_of("proj/tex/a.png");
    EXPECT_EQ(sources(project.passes[1]), (Texts{"texture " + a, "pass 0", "texture " + a}));
}

TEST_F(DirectiveFiles, FileNamesInOtherCaseAreFoundWhenOnlyOneFits) {
    write("proj/BufferA.glsl", "void mainImage(out vec4 c, in vec2 p) { c = vec4(1.0); }\n");
    write("proj/Tex.PNG", "");
    // These two names differ in case alone, so the test needs a case-sensitive file system to hold
    // them as separate files.
    write("proj/twice.png", "");
    write("proj/TWICE.png", "");
    const auto main = write("proj/main.glsl",
                            "#iChannel0 \"file://bufferA.glsl\"\n"
                            "#iChannel1 \"tex.png\"\n");
    const Project project = load_ok(main);
    ASSERT_EQ(project.passes.size(), 2u);
    EXPECT_EQ(sources(project.passes[1]), (Texts{"pass 0", "texture " + path_of("proj/Tex.PNG")}));
    // Two names that fit: neither is taken.
    const auto ambiguous = write("proj/other.glsl", "#iChannel0 \"Twice.png\"\n");
    EXPECT_FALSE(load_directives(ambiguous).has_value());
}

TEST_F(DirectiveFiles, NeverLooksInTheWorkingDirectory) {
    write("elsewhere/x.png", "");
    const auto main = write("proj/main.glsl", "#iChannel0 \"x.png\"\n");
    const fs::path before = fs::current_path();
    // x.png lies right in the working directory during the load, so finding it would mean that
    // this directory was searched.
    fs::current_path(dir_ / "elsewhere");
    const std::string error = load_error(main);
    // The working directory belongs to the whole process, so it is put back before the checks.
    fs::current_path(before);
    // The places are listed in the order they were tried: beside the main file, then one folder
    // up, and so on to the root, where the list ends with "/x.png".
    EXPECT_TRUE(error.starts_with(main.string() + ":1: cannot find \"x.png\" (looked in: " +
                                  path_of("proj/x.png") + ", " + path_of("x.png") + ", "))
        << error;
    EXPECT_TRUE(error.ends_with(", /x.png)")) << error;
}

TEST_F(DirectiveFiles, MainFileGivenRelativeToTheWorkingDirectory) {
    write("proj/tex.png", "");
    write("proj/buf.glsl", "#iChannel0 \"tex.png\"\n");
    write("proj/main.glsl", "#iChannel0 \"buf.glsl\"\n");
    const fs::path before = fs::current_path();
    fs::current_path(dir_);
    auto project = load_directives("proj/main.glsl");
    // Put back before the ASSERT, since a failed ASSERT leaves the test at once and later tests
    // would run inside this folder.
    fs::current_path(before);
    ASSERT_TRUE(project.has_value()) << project.error().message();
    // Paths keep the form in which the main file was given: a relative main file gives relative
    // pass and texture names, without the working directory in front.
    EXPECT_EQ(pass_names(*project), (Texts{"proj/buf.glsl", "proj/main.glsl"}));
    EXPECT_EQ(sources(project->passes[0]), Texts{"texture proj/tex.png"});
}

TEST_F(DirectiveFiles, InlinesIncludesWithTheirLines) {
    const auto main = write("main.glsl",
                            "// top\n"
                            "#include \"lib/common.glsl\" // helpers\n"
                            "void mainImage(out vec4 c, in vec2 p) { c = vec4(a + b + m); }\n");
    // Lines here end in \r\n and the last one has no line feed. The pass text must lose the \r,
    // and the text after the include must still start on a line of its own.
    write("lib/common.glsl", "float a = 1.0;\r\n#include \"file://more.glsl\"\r\nfloat b = 2.0;");
    // The file starts with a UTF-8 byte order mark, which must not reach the pass text, where it
    // would stand in the middle of the shader.
    write("lib/more.glsl",
          "\xEF\xBB\xBF"
          "float m = 3.0;\n");
    const Project project = load_ok(main);
    ASSERT_EQ(project.passes.size(), 1u);
    const std::string common = path_of("lib/common.glsl");
    EXPECT_EQ(placed_lines(project, project.passes[0]),
              (Texts{main.string() + ":1|// top", common + ":1|float a = 1.0;",
                     path_of("lib/more.glsl") + ":1|float m = 3.0;", common + ":3|float b = 2.0;",
                     main.string() + ":2| // helpers",
                     main.string() +
                         ":3|void mainImage(out vec4 c, in vec2 p) { c = vec4(a + b + m); }"}));
    // The main file and both included files are listed; the stored text of more.glsl has lost its
    // byte order mark as well.
    ASSERT_EQ(project.files.size(), 3u);
    EXPECT_EQ(project.files[2].text, "float m = 3.0;\n");
}

TEST_F(DirectiveFiles, IncludesTheSameFileAsOftenAsAsked) {
    const auto main = write("main.glsl", "#include \"part.glsl\"\n#include \"part.glsl\"\n");
    write("part.glsl", "#ifndef PART\n#define PART\n#endif\n");
    const Project project = load_ok(main);
    // The text goes in twice, guards and all: leaving out the second copy is the business of the
    // GLSL preprocessor, not of the loader.
    EXPECT_EQ(project.passes[0].text,
              "#ifndef PART\n#define PART\n#endif\n"
              "#ifndef PART\n#define PART\n#endif\n");
    // Two inclusions of part.glsl add one entry, so the list holds main.glsl and part.glsl.
    EXPECT_EQ(project.files.size(), 2u);
}

TEST_F(DirectiveFiles, RefusesIncludeCycles) {
    const auto main = write("main.glsl", "// main\n#include \"a.glsl\"\n");
    write("a.glsl", "float a;\n#include \"b.glsl\"\n");
    write("b.glsl", "\n\n#include \"file://a.glsl\"\n");
    EXPECT_EQ(load_error(main), path_of("b.glsl") + ":3: #include cycle: " + path_of("a.glsl") +
                                    " is already being included");

    const auto itself = write("self.glsl", "#include \"self.glsl\"\n");
    EXPECT_EQ(load_error(itself), itself.string() + ":1: #include cycle: " + itself.string() +
                                      " is already being included");
}

TEST_F(DirectiveFiles, DirectiveErrorsNameTheirFileAndLine) {
    write("tex.png", "");
    // The bytes FF and FE cannot occur in UTF-8, so reading this file as a shader has to fail.
    write("bad.glsl", "\xFF\xFE\n");
    struct Case {
        std::string line;
        std::string expected;  // after "main.glsl:2: "
    };
    const Case cases[] = {
        {"#iChannel0 \"https://example.org/a.png\"",
         "duskloom never downloads: use a local copy of https://example.org/a.png"},
        {"#iChannel0 \"http://example.org/b.glsl\"",
         "duskloom never downloads: use a local copy of http://example.org/b.glsl"},
        {"#include \"https://example.org/lib.glsl\"",
         "duskloom never downloads: use a local copy of https://example.org/lib.glsl"},
        {"#iVertex \"file://quad.vert\"", "custom vertex shaders (#iVertex) are not supported"},
        {"#iChannel0 \"sky.png\"\n#iChannel0::Type \"CubeMap\"",
         "iChannel0 is a cube map, but its path has no {} where the names of the faces go"},
        {"#iChannel0::Type \"Volume\"", "unknown Type \"Volume\" (known: Texture2D, CubeMap)"},
        {"#iChannel0::MinFilter \"Bilinear\"",
         "unknown MinFilter \"Bilinear\" (known: Nearest, NearestMipMapNearest, "
         "NearestMipMapLinear, Linear, LinearMipMapNearest, LinearMipMapLinear)"},
        {"#iChannel0::MagFilter \"LinearMipMapLinear\"",
         "unknown MagFilter \"LinearMipMapLinear\" (known: Nearest, Linear)"},
        {"#iChannel0::WrapMode \"Border\"",
         "unknown WrapMode \"Border\" (known: Clamp, Repeat, Mirror)"},
        {"#iChannel0::Anisotropy \"16\"",
         "unknown channel option \"Anisotropy\" (known: MinFilter, MagFilter, WrapMode, Type)"},
        {"#iChannel0 \"\"", "#iChannel0 names no file"},
        {"#include \"file://\"", "#include names no file"},
        {"#iChannel12 \"tex.png\"", "#iChannel12: channels are numbered 0 to 9"},
        {"#iChannel0 \"tex.png", "#iChannel0: the quoted text is not closed on its line"},
        {"#iUniform float speed = fast",
         "#iUniform speed: bad default value: expected a value, "
         "found \"fast\""},
        {"#iChannel3 \"nope.png\"",
         "cannot find \"nope.png\" (looked in: " + path_of("nope.png") + ", "},
        {"#include \"nope.glsl\"", "cannot find \"nope.glsl\" (looked in: " + path_of("nope.glsl")},
        {"#iChannel0 \"bad.glsl\"",
         "cannot read " + path_of("bad.glsl") + " / stream did not contain valid UTF-8"},
        {"#include \"bad.glsl\"",
         "cannot read " + path_of("bad.glsl") + " / stream did not contain valid UTF-8"},
    };
    for (const Case& c : cases) {
        const auto main = write("main.glsl", "// first\n" + c.line + "\n");
        const std::string error = load_error(main);
        // Just the start is compared, because the list of searched places goes on through the
        // folders above the test's own, and these differ between machines.
        EXPECT_TRUE(error.starts_with(main.string() + ":2: " + c.expected)) << c.line << "\n"
                                                                            << error;
    }
}

TEST_F(DirectiveFiles, ErrorsInOtherFilesNameThoseFiles) {
    const auto main = write("main.glsl", "#iChannel0 \"buf.glsl\"\n");
    write("buf.glsl", "#include \"inc.glsl\"\n");
    write("inc.glsl", "\n#iVertex \"x.vert\"\n");
    EXPECT_EQ(load_error(main),
              path_of("inc.glsl") + ":2: custom vertex shaders (#iVertex) are not supported");
}

// There is no line number here, since no directive asked for this file. The cause after the slash
// is the system's own error.
TEST_F(DirectiveFiles, ReportsAMainFileThatCannotBeRead) {
    EXPECT_EQ(load_error(dir_ / "none.glsl"),
              "failed to read shader file: " + path_of("none.glsl") +
                  " / No such file or directory (os error 2)");
}

TEST_F(DirectiveFiles, DirectivesInCommentsAreText) {
    // The missing texture, the web address and the custom vertex shader would each fail the load
    // if comments were not followed. The last line is the one real directive.
    const std::string text =
        "// #iChannel0 \"https://example.org/a.png\"\n"
        "/*\n"
        "#iChannel1 \"missing.png\"\n"
        "#iVertex \"x.vert\"\n"
        "*/\n"
        "float a; /* #iKeyboard */\n"
        "#iKeyboard // for real\n";
    const auto main = write("main.glsl", text);
    const Project project = load_ok(main);
    ASSERT_EQ(project.passes.size(), 1u);
    EXPECT_EQ(sources(project.passes[0]), Texts{});
    EXPECT_TRUE(project.passes[0].keyboard);
    // Commented text is kept word for word. The real directive is cut out and the rest of its line
    // stays, so the text ends with " // for real".
    EXPECT_EQ(project.passes[0].text,
              "// #iChannel0 \"https://example.org/a.png\"\n/*\n#iChannel1 \"missing.png\"\n"
              "#iVertex \"x.vert\"\n*/\nfloat a; /* #iKeyboard */\n // for real\n");
}

TEST_F(DirectiveFiles, DirectiveLinesStayAsEmptyLines) {
    write("tex.png", "");
    const auto main = write("main.glsl",
                            "#iChannel0 \"tex.png\"\n"
                            "#iChannel0::WrapMode \"Clamp\" /* opens\n"
                            "still a comment */\n"
                            "#iUniform vec3 tint = {1, 0.5, 0} in {0, 1} // colour\n"
                            "#StrictCompatibility\n"
                            "#iFirstPersonControls\n"
                            "#iVertex \"default\"\n"
                            "void mainImage(out vec4 c, in vec2 p) { c = vec4(tint, 1.0); }\n");
    const Project project = load_ok(main);
    const std::string m = main.string();
    EXPECT_EQ(placed_lines(project, project.passes[0]),
              (Texts{m + ":1|", m + ":2| /* opens", m + ":3|still a comment */",
                     m + ":4|const vec3 tint = vec3(1.0, 0.5, 0.0); // colour", m + ":5|",
                     m + ":6|", m + ":7|",
                     m + ":8|void mainImage(out vec4 c, in vec2 p) { c = vec4(tint, 1.0); }"}));
    EXPECT_FALSE(project.passes[0].keyboard);
}

TEST_F(DirectiveFiles, SamplerOptionsAndTheirDefaults) {
    write("tex.png", "");
    write("tex.DDS", "");
    write("buf.glsl", "");
    struct Case {
        std::string lines;
        Sampler expected;
    };
    // The default Sampler filters linearly, repeats and flips the image. The cases below name just
    // the fields that differ from it.
    const Sampler linear_repeat{};
    // One MinFilter name sets two fields: NearestMipMapLinear gives min Nearest and mip Linear,
    // while plain Nearest leaves mip at its default. Options may stand before or after the channel
    // line, the last one for a field counts, and "mirror" works like "Mirror". Buffers and .DDS
    // files are not flipped.
    const Case cases[] = {
        {"#iChannel0 \"tex.png\"", linear_repeat},
        {"#iChannel0 \"tex.png\"\n#iChannel0::MinFilter \"NearestMipMapLinear\"",
         {.min = Filter::Nearest, .mip = MipFilter::Linear}},
        {"#iChannel0 \"tex.png\"\n#iChannel0::MinFilter \"LinearMipMapNearest\"",
         {.mip = MipFilter::Nearest}},
        {"#iChannel0 \"tex.png\"\n#iChannel0::MinFilter \"Nearest\"", {.min = Filter::Nearest}},
        {"#iChannel0::MagFilter \"Nearest\"\n#iChannel0 \"tex.png\"", {.mag = Filter::Nearest}},
        {"#iChannel0 \"tex.png\"\n#iChannel0::WrapMode \"Clamp\"", {.wrap = Wrap::Clamp}},
        {"#iChannel0 \"tex.png\"\n#iChannel0::WrapMode \"mirror\"", {.wrap = Wrap::Mirror}},
        {"#iChannel0 \"tex.png\"\n#iChannel0::Type \"Texture2D\"", linear_repeat},
        {"#iChannel0 \"tex.png\"\n#iChannel0::WrapMode \"Clamp\"\n#iChannel0::WrapMode \"Repeat\"",
         linear_repeat},
        {"#iChannel0 \"tex.png\"\n#iChannel0::MinFilter \"Nearest\"\n"
         "#iChannel0::MagFilter \"Nearest\"\n#iChannel0::WrapMode \"Clamp\"",
         {.mag = Filter::Nearest, .min = Filter::Nearest, .wrap = Wrap::Clamp}},
        // Options set in an included file count for the pass.
        {"#iChannel0 \"tex.png\"\n#include \"options.glsl\"", {.wrap = Wrap::Mirror}},
        {"#iChannel0 \"tex.DDS\"", {.flip = false}},
        {"#iChannel0 \"buf.glsl\"", {.flip = false}},
        {"#iChannel0 \"buf.glsl\"\n#iChannel0::MinFilter \"LinearMipMapLinear\"",
         {.mip = MipFilter::Linear, .flip = false}},
        {"#iChannel0 \"self\"\n#iChannel0::MagFilter \"Nearest\"",
         {.mag = Filter::Nearest, .flip = false}},
    };
    write("options.glsl", "#iChannel0::WrapMode \"Mirror\"\n");
    for (const Case& c : cases) {
        const Project project = load_ok(write("main.glsl", c.lines + "\n"));
        ASSERT_FALSE(project.passes.empty());
        // The main file is the last pass, so back() finds it also in the cases where buf.glsl adds
        // a pass in front.
        const auto& channel = project.passes.back().channels[0];
        ASSERT_TRUE(channel.has_value()) << c.lines;
        EXPECT_EQ(channel->sampler, c.expected) << c.lines;
        EXPECT_TRUE(project.warnings.empty()) << c.lines;
    }
}

TEST_F(DirectiveFiles, SoundFilesReadTheDesktopsSoundWithANote) {
    write("music/there.ogg", "");
    struct Case {
        std::string written;
        std::string shown;  // in the note
    };
    // Found or not, in any case of extension: the file is never looked for.
    const Case cases[] = {
        {"file://song.mp3", "song.mp3"},
        {"music/there.ogg", "music/there.ogg"},
        {"file:///home/them/Loud%20Track.FLAC", "/home/them/Loud Track.FLAC"},
        {"voice.wav", "voice.wav"},
    };
    for (const Case& c : cases) {
        const auto main = write("main.glsl", "// sound\n#iChannel3 \"" + c.written + "\"\n");
        const Project project = load_ok(main);
        ASSERT_EQ(project.passes.size(), 1u) << c.written;
        // Channels 0 to 2 are unset and show as "-" so that the sound stands at its own position,
        // 3.
        EXPECT_EQ(sources(project.passes[0]), (Texts{"-", "-", "-", "sound output"})) << c.written;
        // Without options a sound channel clamps and is not flipped, unlike a texture, which
        // repeats.
        EXPECT_EQ(project.passes[0].channels[3]->sampler,
                  (Sampler{.wrap = Wrap::Clamp, .flip = false}))
            << c.written;
        EXPECT_TRUE(project.warnings.empty()) << c.written;
        EXPECT_EQ(project.notes,
                  Texts{main.string() + ":2: iChannel3 names the sound file " + c.shown +
                        ", which is not played: it reads the sound the desktop "
                        "plays"});
    }
    // The channel's own options count.
    const Project project = load_ok(write("main.glsl",
                                          "#iChannel0 \"a.mp3\"\n"
                                          "#iChannel0::MagFilter \"Nearest\"\n"));
    // Setting one option drops the clamping that sound gets without options: the wrap here is the
    // Sampler default, Repeat, although no line asked for it.
    EXPECT_EQ(project.passes[0].channels[0]->sampler,
              (Sampler{.mag = Filter::Nearest, .flip = false}));
}

TEST_F(DirectiveFiles, CubeMapsTakeTheirFacesFromTheFirstSetOfNamesFound) {
    struct Case {
        std::string written;
        std::vector<std::string> files;  // in the order +X, -X, +Y, -Y, +Z, -Z
    };
    // Four naming schemes are known for the faces: e/w/u/d/n/s, the full words, px to nz, and posx
    // to negz. The * in the last case marks the place of the face name just as {} does.
    const Case cases[] = {
        {"file://sky/yokohama_{}.jpg",
         {"sky/yokohama_e.jpg", "sky/yokohama_w.jpg", "sky/yokohama_u.jpg", "sky/yokohama_d.jpg",
          "sky/yokohama_n.jpg", "sky/yokohama_s.jpg"}},
        {"room_{}.png",
         {"room_east.png", "room_west.png", "room_up.png", "room_down.png", "room_north.png",
          "room_south.png"}},
        {"file://./cube/{}.png",
         {"cube/px.png", "cube/nx.png", "cube/py.png", "cube/ny.png", "cube/pz.png",
          "cube/nz.png"}},
        {"hall_*.jpg",
         {"hall_posx.jpg", "hall_negx.jpg", "hall_posy.jpg", "hall_negy.jpg", "hall_posz.jpg",
          "hall_negz.jpg"}},
    };
    // Files of earlier cases stay on disk, so the cases need different name stems to keep their
    // face sets apart.
    for (const Case& c : cases) {
        for (const std::string& file : c.files)
            write(file, "");
        const Project project = load_ok(write("main.glsl", "#iChannel1 \"" + c.written +
                                                               "\"\n#iChannel1::Type \"CubeMap\"\n"
                                                               "#iChannel1::WrapMode \"Clamp\"\n"));
        std::string expected = "cube";
        for (const std::string& file : c.files)
            expected += " " + path_of(file);
        EXPECT_EQ(sources(project.passes[0]), (Texts{"-", expected})) << c.written;
        EXPECT_EQ(project.passes[0].channels[1]->sampler,
                  (Sampler{.wrap = Wrap::Clamp, .flip = false}))
            << c.written;
        EXPECT_TRUE(project.warnings.empty()) << c.written;
    }
    // A set with a face missing is passed over for a later whole one.
    write("mixed_e.png", "");
    // mixed_e.png begins the first scheme but has no partners, while the px scheme is whole. Faces
    // are not gathered across schemes, so mixed_e.png must not appear in the result.
    for (const char* face : {"px", "nx", "py", "ny", "pz", "nz"})
        write(std::string("mixed_") + face + ".png", "");
    const Project mixed = load_ok(write("main.glsl",
                                        "#iChannel0::Type \"CubeMap\"\n"
                                        "#iChannel0 \"mixed_{}.png\"\n"));
    EXPECT_EQ(sources(mixed.passes[0]),
              Texts{"cube " + path_of("mixed_px.png") + " " + path_of("mixed_nx.png") + " " +
                    path_of("mixed_py.png") + " " + path_of("mixed_ny.png") + " " +
                    path_of("mixed_pz.png") + " " + path_of("mixed_nz.png")});
}

TEST_F(DirectiveFiles, CubeMapsWithMissingFacesReadTheBuiltinCube) {
    // Four of the six faces exist. Neither py nor pz can stand in for ny and nz, so the set does
    // not count.
    for (const char* face : {"px", "nx", "py", "pz"})
        write(std::string("part_") + face + ".png", "");
    // A folder named like a face is no face.
    std::filesystem::create_directories(dir_ / "part_ny.png");
    const auto main = write("main.glsl",
                            "#iChannel2 \"part_{}.png\"\n"
                            "#iChannel2::Type \"CubeMap\"\n");
    const Project project = load_ok(main);
    EXPECT_EQ(sources(project.passes[0]), (Texts{"-", "-", "builtin cube"}));
    // A missing face is a warning, not an error, and the project still loads. The message lists
    // the two names lacking from the px scheme, of which four files were found, and leaves out the
    // names of the other schemes. It points at the line with the path.
    EXPECT_EQ(project.warnings,
              Texts{main.string() +
                    ":1: iChannel2: cube map \"part_{}.png\": no set of six faces is found "
                    "(part_ny.png, part_nz.png not found): reading the built-in cube instead"});
}

TEST_F(DirectiveFiles, WarnsAboutWhatItLeavesAside) {
    write("song.mp3", "");
    write("clip.WEBM", "");
    write("a.png", "");
    write("b.png", "");
    const auto main = write("main.glsl",
                            "#iChannel0 \"song.mp3\"\n"
                            "#iChannel1 \"clip.WEBM\"\n"
                            "#iChannel2 \"a.png\"\n"
                            "#iChannel2 \"b.png\"\n"
                            "#iChannel5::WrapMode \"Clamp\"\n");
    const Project project = load_ok(main);
    const std::string m = main.string();
    // The list ends at channel 2: channel 5 has an option but no source, so it does not appear.
    EXPECT_EQ(sources(project.passes[0]),
              (Texts{"sound output", "black", "texture " + path_of("b.png")}));
    EXPECT_EQ(
        project.warnings,
        (Texts{m + ":4: iChannel2 is set again (first at " + m + ":3): the later line counts",
               m + ":5: options for iChannel5, which no #iChannel5 line sets: they are ignored",
               m + ":2: iChannel1 reads the video " + path_of("clip.WEBM") +
                   ", and duskloom plays no video: it reads black"}));
    EXPECT_EQ(project.notes, Texts{m + ":1: iChannel0 names the sound file song.mp3, which is not "
                                       "played: it reads the sound the desktop plays"});
    EXPECT_EQ(project.passes[0].channels[2]->declared_at, (SourceLine{0, 4}));
}

TEST_F(DirectiveFiles, AnyOtherFileIsABufferPass) {
    // Files whose extension does not mark them as image, sound or video are read as shaders, even
    // with no extension at all.
    for (std::string name : {"buf.frag", "buf.txt", "buf", "buf.fs"}) {
        write(name, "void mainImage(out vec4 c, in vec2 p) {}\n");
        const Project project = load_ok(write("main.glsl", "#iChannel0 \"" + name + "\"\n"));
        EXPECT_EQ(pass_names(project), (Texts{path_of(name), path_of("main.glsl")})) << name;
    }
}

TEST_F(DirectiveFiles, BoundsTheNumberOfPasses) {
    // Each buffer reads the next: one file more than a project may have.
    for (std::size_t i = 1; i <= max_passes; ++i)
        write(fmt::format("b{}.glsl", i), fmt::format("#iChannel0 \"b{}.glsl\"\n", i + 1));
    write(fmt::format("b{}.glsl", max_passes + 1), "");
    const auto main = write("main.glsl", "#iChannel0 \"b1.glsl\"\n");
    // The main file is pass 1 and b1 is pass 2, so b31 is pass 32 and still fits. Its line asks
    // for b32, the 33rd, and so the error names b31.glsl, which is max_passes - 1. The 32 in the
    // message is written out: a change of max_passes has to change it too.
    EXPECT_EQ(load_error(main), path_of(fmt::format("b{}.glsl", max_passes - 1)) +
                                    ":1: a project may have at most 32 passes");
    // One fewer fits.
    write(fmt::format("b{}.glsl", max_passes - 1), "");
    EXPECT_EQ(load_ok(main).passes.size(), max_passes);
}

TEST_F(DirectiveFiles, FileUrisHaveTheirEscapesDecoded) {
    write("sp ace/tex 1.png", "");
    write("100%.png", "");
    write("a%zz.png", "");
    // %20 becomes a space and %25 a percent sign. In a%zz.png no hex digits follow the percent
    // sign, so it is kept as it is and the file of that very name is found.
    const auto main = write("main.glsl",
                            "#iChannel0 \"file://sp%20ace/tex%201.png\"\n"
                            "#iChannel1 \"file:///./sp%20ace/tex%201.png\"\n"
                            "#iChannel2 \"file://100%25.png\"\n"
                            "#iChannel3 \"file://a%zz.png\"\n");
    const Project project = load_ok(main);
    const std::string spaced = "texture " + path_of("sp ace/tex 1.png");
    EXPECT_EQ(sources(project.passes[0]), (Texts{spaced, spaced, "texture " + path_of("100%.png"),
                                                 "texture " + path_of("a%zz.png")}));
    // Only a URI is decoded: a plain path is taken as it is written.
    write("main2.glsl", "#iChannel0 \"sp%20ace/tex%201.png\"\n");
    EXPECT_TRUE(load_error(dir_ / "main2.glsl").find("cannot find \"sp%20ace/tex%201.png\"") !=
                std::string::npos);
}

// Whatever a file holds, reading it takes time, memory and words in proportion to its size.
TEST_F(DirectiveFiles, HostilePathsAndIncludesAreBounded) {
    // A path of thousands of parts: a short message, at once.
    std::string deep;
    // The path grows to 16890 characters, /d0 to /d2999. The message must stay under 3000, so
    // neither the path nor the searched places may be printed in full.
    for (int i = 0; i < 3000; ++i)
        deep += "/d" + std::to_string(i);
    for (const std::string& line :
         {"#iChannel0 \"" + deep + "/x.png\"\n", "#include \"file://" + deep + "/x.glsl\"\n"}) {
        const std::string error = load_error(write("long.glsl", line));
        EXPECT_TRUE(error.starts_with(path_of("long.glsl") + ":1: cannot find \"")) << error;
        EXPECT_LT(error.size(), 3000u) << error;
        EXPECT_TRUE(error.ends_with(" more places)")) << error;
    }

    // Each file includes the next one twice, 25 deep: 2^25 inclusions of empty files.
    for (int i = 0; i < 25; ++i)
        write(fmt::format("inc{}.glsl", i),
              fmt::format("#include \"inc{0}.glsl\"\n#include \"inc{0}.glsl\"\n", i + 1));
    // The innermost file ends the doubling. Following it to the end would mean 33554432 inclusions
    // of this one file.
    write("inc25.glsl", "float x;\n");
    const auto diamond = write("diamond.glsl", "#include \"inc0.glsl\"\n");
    const std::string error = load_error(diamond);
    // The limit counts inclusions for the whole pass, so it stops wide trees as well as deep ones.
    // The chain in the message shows the way from the main file to the point where the count ran
    // out.
    EXPECT_TRUE(error.find(": the pass includes files more than 1024 times (here through "
                           "diamond.glsl -> inc0.glsl -> inc1.glsl -> ") != std::string::npos)
        << error;

    // A thousand inclusions of one file are still fine.
    write("one.glsl", "\n");
    std::string many;
    for (int i = 0; i < 1000; ++i)
        many += "#include \"one.glsl\"\n";
    EXPECT_EQ(load_ok(write("many.glsl", many)).passes.size(), 1u);

    // One mistake repeated: a few warnings and a line that counts the rest.
    write("a.png", "");
    std::string repeated;
    for (int i = 0; i < 20000; ++i)
        repeated += "#iChannel0 \"a.png\"\n";
    const Project project = load_ok(write("repeated.glsl", repeated));
    const std::string m = path_of("repeated.glsl");
    // The first of the 20000 lines is no repeat, which leaves 19999 warnings: three are written
    // out and 19996 counted. "First at" names the line just before, since each new line replaces
    // the one that was in force.
    EXPECT_EQ(project.warnings,
              (Texts{m + ":2: iChannel0 is set again (first at " + m + ":1): the later line counts",
                     m + ":3: iChannel0 is set again (first at " + m + ":2): the later line counts",
                     m + ":4: iChannel0 is set again (first at " + m + ":3): the later line counts",
                     m + ": 19996 more warnings of this kind are left out (channels set again)"}));
}

TEST_F(DirectiveFiles, BoundsThePassText) {
    std::string line(1000, 'x');
    std::string big;
    // Lines of 1004 bytes are added until the text reaches 1 MiB, which takes 1045 lines or
    // 1049180 bytes. Three copies fit under the limit of 4194304 bytes; the fourth makes 4196720
    // and goes over it.
    while (big.size() < 1024 * 1024)
        big += "// " + line + "\n";
    write("big.glsl", big);
    const auto main = write("main.glsl", std::string(5, '\n') +
                                             "#include \"big.glsl\"\n#include \"big.glsl\"\n"
                                             "#include \"big.glsl\"\n#include \"big.glsl\"\n");
    const std::string error = load_error(main);
    // The limit is crossed inside the fourth copy, so the error names big.glsl and not the main
    // file that includes it. The exact line is left open.
    EXPECT_TRUE(error.starts_with(path_of("big.glsl") + ":")) << error;
    EXPECT_TRUE(
        error.ends_with(": the pass's text is larger than 4194304 bytes with its included "
                        "files"))
        << error;
}

}  // namespace
}  // namespace duskloom::project
