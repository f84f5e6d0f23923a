/*
 * Feeds small Shadertoy exports to load_shadertoy_json and compares the Project that comes back:
 * pass order, text, channel sources, samplers and warnings. Builder functions paste JSON fragments
 * into one shader object, which the fixture writes as shader.json in a fresh folder and loads from
 * there. Lookups go to real files, so a test writes its pictures, faces or volumes before it
 * loads. Pass numbers in the expected strings are positions in the loaded order, not in the
 * export. The last test instead changes environment variables to check where the default cache
 * folder lies.
 */
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "project/project.hpp"
#include "project_files.hpp"

namespace duskloom::project {
namespace {

namespace fs = std::filesystem;

using Texts = std::vector<std::string>;

// One folder serves a whole test: each load replaces shader.json, while media written earlier
// stays, so a test can load many texts against the same files or add files between loads.
class JsonFiles : public ProjectFiles {
  protected:
    void SetUp() override {
        // The base class creates the folder and sets dir_, so this has to run before json_ is
        // built from it.
        ProjectFiles::SetUp();
        json_ = dir_ / "shader.json";
    }

    // Reads `text` as shader.json, with media cached under cache/.
    Result<Project> load(std::string_view text) {
        // Opening the file for writing truncates it, so nothing of a longer earlier text is left
        // behind.
        write("shader.json", text);
        return load_shadertoy_json(json_, dir_ / "cache");
    }
    // Uses EXPECT because a fatal gtest assertion cannot stand in a function that returns a value.
    // After a failed load the caller goes on with an empty Project, so an ASSERT on the number of
    // passes is what ends such a test before it indexes them.
    Project load_ok(std::string_view text) {
        auto project = load(text);
        EXPECT_TRUE(project.has_value()) << project.error().message();
        return project.value_or(Project{});
    }
    // An unexpected success comes back as "(loaded)", which turns it into an ordinary string
    // mismatch instead of asking a loaded project for its error.
    std::string load_error(std::string_view text) {
        auto project = load(text);
        return project ? "(loaded)" : project.error().message();
    }
    // "shader.json (NAME)" as messages show it.
    std::string label(std::string_view name) const {
        return fmt::format("{} ({})", json_.string(), name);
    }

    fs::path json_;
};

// A pass as the site exports it.
std::string pass_json(std::string_view type, std::string_view name, std::string_view output_id,
                      std::string_view code, std::string_view inputs = "") {
    // The id is pasted as raw JSON, so the caller chooses its type: `37` gives a number and
    // `"4dXGR8"` with its own quotes gives text. An empty id gives a pass with an empty list of
    // outputs.
    std::string outputs =
        output_id.empty() ? "[]" : fmt::format(R"([{{"id": {}, "channel": 0}}])", output_id);
    // The values follow the order of the JSON text, not that of the parameters. Nothing is
    // escaped: `code` must already be valid inside a JSON string, so callers write `\\n` in C++ to
    // leave the escape `\n` for the JSON parser.
    return fmt::format(
        R"({{"inputs": [{}], "outputs": {}, "code": "{}", "name": "{}", "description": "",
            "type": "{}"}})",
        inputs, outputs, code, name, type);
}

// Like the output id above, `id` is raw JSON. The sampler is the same for each buffer input, with
// its booleans given as text; `src` may be empty to leave the picture out as a clue.
std::string buffer_input(std::string_view id, std::string_view src, int channel) {
    return fmt::format(
        R"({{"id": {}, "src": "{}", "ctype": "buffer", "channel": {},
            "sampler": {{"filter": "linear", "wrap": "clamp", "vflip": "true", "srgb": "false",
            "internal": "byte"}}, "published": 1}})",
        id, src, channel);
}

// Gives the bare shader object; callers add a "Shader" key or a list around it where they need
// one. The name "test" is quoted in the warning about files with several shaders.
std::string shader_object(const std::vector<std::string>& passes) {
    return fmt::format(R"({{"ver": "0.1", "info": {{"id": "XtfSzM", "name": "test"}},
                          "renderpass": [{}]}})",
                       fmt::join(passes, ",\n"));
}

// Buffer B listed before Buffer A, Image first, Common last; B reads itself, Image reads both.
std::string multipass_object() {
    // The loaded order should be Buffer A, Buffer B, Image, which is 0, 1, 2 in the expected
    // sources. Common has no output id and becomes no pass of its own. Its escaped CR LF checks
    // that the line ending leaves no CR in the text.
    return shader_object({
        pass_json("image", "Image", "37", "void mainImage(out vec4 c, in vec2 p) {}",
                  buffer_input("257", "/media/previz/buffer00.png", 0) + ", " +
                      buffer_input("258", "/media/previz/buffer01.png", 1)),
        pass_json("buffer", "Buffer B", "258", "// B",
                  buffer_input("258", "/media/previz/buffer01.png", 2)),
        pass_json("buffer", "Buffer A", "257", "// A\\n// more A"),
        pass_json("common", "Common", "", "float common_a;\\r\\nfloat common_b;"),
    });
}

TEST_F(JsonFiles, ReadsTheExportWrappedOrBare) {
    // Six wrappings of one object must load alike: under "Shader", bare, in a list, and with the
    // list outside, inside or on both sides of "Shader". A list of one shader gives no warning.
    const std::string object = multipass_object();
    // As the site's API gives it, a shader in a list.
    for (const std::string& text :
         {R"({"Shader": )" + object + "}", object, "[" + object + "]",
          R"([{"Shader": )" + object + "}]", R"({"Shader": [)" + object + "]}",
          R"([{"Shader": [)" + object + "]}]"}) {
        const Project project = load_ok(text);
        EXPECT_EQ(pass_names(project), (Texts{"Buffer A", "Buffer B", "Image"}));
        ASSERT_EQ(project.passes.size(), 3u);
        EXPECT_EQ(sources(project.passes[0]), Texts{});
        // Buffer B reads itself on channel 2, so the two unset channels before it show as "-" and
        // its source is its own position, 1.
        EXPECT_EQ(sources(project.passes[1]), (Texts{"-", "-", "pass 1"}));
        EXPECT_EQ(sources(project.passes[2]), (Texts{"pass 0", "pass 1"}));
        // gtest evaluates the streamed message only on failure, and then the list is not empty, so
        // front() is valid here.
        EXPECT_TRUE(project.warnings.empty()) << project.warnings.front();
    }
}

TEST_F(JsonFiles, PutsCommonCodeFirstInEveryPass) {
    const Project project = load_ok(multipass_object());
    Texts shown;
    for (const SourceFile& file : project.files)
        shown.push_back(file.shown);
    // Files are listed with Common first and then in pass order, not in the order of the export,
    // where Common comes last.
    EXPECT_EQ(shown,
              (Texts{label("Common"), label("Buffer A"), label("Buffer B"), label("Image")}));
    ASSERT_EQ(project.passes.size(), 3u);
    // Line numbers start again at 1 where the pass's own code begins, so a message about a line
    // names the tab it was written in and not its place in the joined text.
    EXPECT_EQ(placed_lines(project, project.passes[0]),
              (Texts{label("Common") + ":1|float common_a;", label("Common") + ":2|float common_b;",
                     label("Buffer A") + ":1|// A", label("Buffer A") + ":2|// more A"}));
    EXPECT_EQ(placed_lines(project, project.passes[2]),
              (Texts{label("Common") + ":1|float common_a;", label("Common") + ":2|float common_b;",
                     label("Image") + ":1|void mainImage(out vec4 c, in vec2 p) {}"}));
    // A JSON input has a pass but no line.
    EXPECT_EQ(project.passes[2].channels[0]->declared_at, (SourceLine{3, 0}));
    EXPECT_EQ(where(project, project.passes[2].channels[0]->declared_at), label("Image"));
}

TEST_F(JsonFiles, KnowsBuffersByEitherIdStyleByPictureOrByName) {
    struct Case {
        std::string what;
        std::string a_output, b_output;  // "" for no outputs
        std::string a_input_id, a_src, b_input_id, b_src;
    };
    // Each row keeps a different set of clues. In "pictures only" both inputs have id 0 and the
    // buffers have no outputs, so just buffer00 and buffer01 tell them apart. In the two "names"
    // rows the inputs carry ids but no pass does, so the loader has to match 257 or "4dXGR8" to
    // the name Buffer A.
    const Case cases[] = {
        {"new ids", "257", "258", "257", "/media/previz/buffer00.png", "258",
         "/media/previz/buffer01.png"},
        {"old ids", R"("4dXGR8")", R"("XsXGR8")", R"("4dXGR8")", "/presets/previz/buffer00.png",
         R"("XsXGR8")", "/presets/previz/buffer01.png"},
        {"old ids without pictures", R"("4dXGR8")", R"("XsXGR8")", R"("4dXGR8")", "", R"("XsXGR8")",
         ""},
        {"ids as text", R"("257")", R"("258")", R"("257")", "", R"("258")", ""},
        {"pictures only", "", "", "0", "/media/previz/buffer00.png", "0",
         "/media/previz/buffer01.png"},
        {"names and new ids", "", "", "257", "", "258", ""},
        {"names and old ids", "", "", R"("4dXGR8")", "", R"("XsXGR8")", ""},
    };
    // Buffer B is listed before Buffer A and Image reads B on channel 0, so neither the listing
    // order nor the channel order gives the right answer by chance.
    for (const Case& c : cases) {
        const std::string text = shader_object({
            pass_json("image", "Image", "37", "// image",
                      buffer_input(c.b_input_id, c.b_src, 0) + ", " +
                          buffer_input(c.a_input_id, c.a_src, 1)),
            pass_json("buffer", "Buffer B", c.b_output, "// B"),
            pass_json("buffer", "Buffer A", c.a_output, "// A"),
        });
        const Project project = load_ok(text);
        EXPECT_EQ(pass_names(project), (Texts{"Buffer A", "Buffer B", "Image"})) << c.what;
        ASSERT_EQ(project.passes.size(), 3u) << c.what;
        // Checks that the code moved along with the name. The export's code has no line end, and
        // the loaded text gains one.
        EXPECT_EQ(project.passes[0].text, "// A\n") << c.what;
        // Channel 0 reads B, at position 1 after sorting, and channel 1 reads A, at position 0.
        EXPECT_EQ(sources(project.passes[2]), (Texts{"pass 1", "pass 0"})) << c.what;
        EXPECT_TRUE(project.warnings.empty()) << c.what;
    }
}

TEST_F(JsonFiles, OrdersBuffersByTheirOutputIdOverTheirName) {
    // Named wrongly: the output ids say which buffer is which.
    const std::string text = shader_object({
        pass_json("buffer", "Buffer A", "260", "// D"),
        pass_json("buffer", "Buffer C", "257", "// A"),
        pass_json("buffer", "", R"("4sXGR8")", "// C"),
        pass_json("image", "", "", "// image"),
    });
    const Project project = load_ok(text);
    // The first "Buffer C" is the export's own name for the pass with id 257, kept although that
    // id sorts first. The second had an empty name and got one from its id. Two passes may
    // therefore share a name.
    EXPECT_EQ(pass_names(project), (Texts{"Buffer C", "Buffer C", "Buffer A", "Image"}));
    Texts texts;
    for (const Pass& pass : project.passes)
        texts.push_back(pass.text);
    // The code tells the two passes of the same name apart: 257 comes first, then "4sXGR8", then
    // 260, whatever the passes are called.
    EXPECT_EQ(texts, (Texts{"// A\n", "// C\n", "// D\n", "// image\n"}));
}

TEST_F(JsonFiles, ReadsBothSpellingsOfAnInput) {
    // An empty file is enough: loading finds the picture by path and does not complain about its
    // content.
    write("cache/tex.jpg", "");
    const std::string exported = shader_object(
        {pass_json("image", "Image", "37", "// image",
                   R"({"id": 8, "src": "/media/a/tex.jpg", "ctype": "texture", "channel": 1,
            "sampler": {"filter": "nearest", "wrap": "clamp", "vflip": "false"}},
           {"id": 33, "src": "/presets/tex00.jpg", "ctype": "keyboard", "channel": 2})")});
    // The same shader with "filepath" and "type" for "src" and "ctype", vflip as a boolean instead
    // of text, and one channel as text instead of a number. Both spellings must give equal
    // projects.
    const std::string site = shader_object(
        {pass_json("image", "Image", "37", "// image",
                   R"({"id": 8, "filepath": "/media/a/tex.jpg", "type": "texture", "channel": 1,
            "sampler": {"filter": "nearest", "wrap": "clamp", "vflip": false}},
           {"id": 33, "filepath": "/presets/tex00.jpg", "type": "keyboard", "channel": "2"})")});
    for (const std::string& text : {exported, site}) {
        const Project project = load_ok(text);
        ASSERT_EQ(project.passes.size(), 1u);
        const Pass& image = project.passes[0];
        // The keyboard's picture, tex00.jpg, is not on disk. No warning is expected for it, so a
        // keyboard input must not be looked up as a file.
        EXPECT_EQ(sources(image), (Texts{"-", "texture " + path_of("cache/tex.jpg"), "keyboard"}));
        EXPECT_EQ(image.channels[1]->sampler, (Sampler{.mag = Filter::Nearest,
                                                       .min = Filter::Nearest,
                                                       .mip = MipFilter::None,
                                                       .wrap = Wrap::Clamp,
                                                       .flip = false}));
        EXPECT_TRUE(project.warnings.empty());
    }
}

TEST_F(JsonFiles, LooksForTexturesBesideTheFileThenInMediaThenInTheCache) {
    const std::string text = shader_object({pass_json(
        "image", "Image", "37", "// image",
        R"({"id": 8, "src": "/media/a/0a40562379b63dfb89227e6d172f39fdce9022cba76623f1054a2c83d6c0ba5d.png", "ctype": "texture", "channel": 0})")});
    const std::string name = "0a40562379b63dfb89227e6d172f39fdce9022cba76623f1054a2c83d6c0ba5d.png";
    // Most wanted last: each one written hides the ones before.
    const Texts places = {"cache/" + name, "media/a/" + name, "media/" + name, name};
    {
        const Project project = load_ok(text);
        // Nothing is written yet, so the lookup fails in each folder. The channel still gets a
        // source, the noise, read without flipping.
        EXPECT_EQ(sources(project.passes[0]), Texts{"noise"});
        EXPECT_EQ(project.passes[0].channels[0]->sampler.flip, false);
        // The folders appear in the order they are tried: beside the file, media, the export's own
        // media/a, then the cache.
        EXPECT_EQ(project.warnings,
                  Texts{label("Image") + ": iChannel0: texture " + name +
                        " not found (looked in: " + dir_.string() + ", " + path_of("media") + ", " +
                        path_of("media/a") + ", " + path_of("cache") +
                        "): reading the built-in noise instead"});
    }
    // Earlier files stay in place, so the order of `places` matters: with the one beside
    // shader.json written first, the later rounds would go on finding it.
    for (const std::string& place : places) {
        write(place, "");
        const Project project = load_ok(text);
        EXPECT_EQ(sources(project.passes[0]), Texts{"texture " + path_of(place)}) << place;
        EXPECT_TRUE(project.warnings.empty()) << place;
    }
}

TEST_F(JsonFiles, LooksNowhereElseForAFileNamedOddly) {
    write("media/tex.png", "");
    // An empty name or ".." joined to a search folder gives a folder that exists, so a bare
    // existence check would take it for a picture. Such names must end as missing files.
    for (std::string src : {"", "/media/a/", "..", "/media/a/..", "../media/tex.png"}) {
        const Project project = load_ok(shader_object(
            {pass_json("image", "Image", "37", "// image",
                       fmt::format(R"({{"src": "{}", "ctype": "texture", "channel": 0}})", src))}));
        // "../media/tex.png" is found because its last part, tex.png, is looked for in media. The
        // path is not followed upwards out of the test's folder.
        EXPECT_EQ(sources(project.passes[0]), src == "../media/tex.png"
                                                  ? Texts{"texture " + path_of("media/tex.png")}
                                                  : Texts{"noise"})
            << src;
    }
    // Without a cache folder the others are still looked in.
    write("shader.json", shader_object({pass_json("image", "Image", "37", "// image",
                                                  R"({"src": "/media/a/none.png",
                                                              "ctype": "texture", "channel": 3})")}));
    // With no cache folder the list in the warning ends at media/a, and loading still succeeds.
    auto project = load_shadertoy_json(json_, std::nullopt);
    ASSERT_TRUE(project.has_value());
    EXPECT_EQ(project->warnings,
              Texts{label("Image") + ": iChannel3: texture none.png not found (looked in: " +
                    dir_.string() + ", " + path_of("media") + ", " + path_of("media/a") +
                    "): reading the built-in noise instead"});
}

TEST_F(JsonFiles, ReadsWhatEachKindOfInputStandsFor) {
    // The same missing file, x.webm, is given for each kind, so a row shows both what the kind
    // reads and whether it looks for a file at all.
    struct Case {
        std::string ctype;
        std::string source;
        std::string warning;  // after "shader.json (Image): iChannel0", or none
    };
    const std::string looked_in = "(looked in: " + dir_.string() + ", " + path_of("media") + ", " +
                                  path_of("media/a") + ", " + path_of("cache") + ")";
    // Music and microphone rows expect no warning although the file is missing, because they read
    // a sound device. A cube map names its six faces by putting _1 to _5 before the extension,
    // with the first face left bare. The volume falls back to RGBA, as neither its id nor its name
    // is known as grey.
    const Case cases[] = {
        {"cubemap", "builtin cube",
         ": cube map x.webm: faces x.webm, x_1.webm, x_2.webm, x_3.webm, x_4.webm, x_5.webm not "
         "found " +
             looked_in + ": reading the built-in cube instead"},
        {"video", "black", " reads a video, which duskloom does not provide: it reads black"},
        {"music", "sound output", ""},
        {"musicstream", "sound output", ""},
        {"webcam", "black", " reads the webcam, which duskloom does not provide: it reads black"},
        {"mic", "sound input", ""},
        {"volume", "noise volume rgba",
         ": volume x.webm not found " + looked_in +
             ": reading the built-in RGBA noise volume instead"},
        {"hologram", "black", " is of unknown kind \"hologram\": it reads black"},
        {"", "black", " is of unknown kind \"\": it reads black"},
    };
    for (const Case& c : cases) {
        const Project project = load_ok(shader_object({pass_json(
            "image", "Image", "37", "// image",
            fmt::format(R"({{"id": 4, "src": "/media/a/x.webm", "ctype": "{}", "channel": 0}})",
                        c.ctype))}));
        EXPECT_EQ(sources(project.passes[0]), Texts{c.source}) << c.ctype;
        EXPECT_EQ(project.warnings,
                  c.warning.empty() ? Texts{} : Texts{label("Image") + ": iChannel0" + c.warning})
            << c.ctype;
    }
}

TEST_F(JsonFiles, LeavesOutSoundPassesAndPassesOfUnknownTypes) {
    const Project project = load_ok(shader_object({
        pass_json("sound", "Sound", "", "vec2 mainSound(int s, float t) { return vec2(0.0); }"),
        pass_json("cubemap", "Cube A", R"("4dX3Rr")", "// cube"),
        pass_json("image", "Image", "37", "// image",
                  R"({"id": "4dX3Rr", "src": "/media/previz/cubemap00.png", "ctype": "cubemap",
                      "channel": 0})"),
        pass_json("lightfield", "Hologram", "", "// ?"),
    }));
    // The cube pass is drawn: see DrawsTheCubePassBeforeTheImage.
    EXPECT_EQ(pass_names(project), (Texts{"Cube A", "Image"}));
    // Image names the cube by the id that the cube pass puts out, and the sound pass listed before
    // it takes no position, so the cube is pass 0.
    EXPECT_EQ(sources(project.passes[1]), Texts{"pass 0"});
    const std::string json = json_.string();
    // Passes left out are reported against the file alone, without a pass label, in the order they
    // are listed.
    EXPECT_EQ(project.warnings,
              (Texts{json + ": the pass \"Sound\" makes sound, which duskloom does not play: it is "
                            "left out",
                     json + ": the pass \"Hologram\" of unknown type \"lightfield\" is left out"}));
}

// Several shaders are no error: the first is drawn and one warning gives the count and the name of
// the one chosen.
TEST_F(JsonFiles, DrawsTheFirstOfSeveralShadersWithAWarning) {
    const std::string first = shader_object({pass_json("image", "Image", "37", "// first")});
    const std::string second = shader_object({pass_json("image", "Image", "37", "// second")});
    for (const std::string& text :
         {"[" + first + ", " + second + "]",
          R"({"Shader": [)" + first + ", " + second + ", " + second + "]}"}) {
        const Project project = load_ok(text);
        ASSERT_EQ(project.passes.size(), 1u);
        EXPECT_EQ(project.passes[0].text, "// first\n");
        // The plain list holds first and second, which is 2; the "Shader" list holds second twice,
        // which is 3. The opening bracket tells the two texts apart.
        const std::size_t count = text.starts_with("[") ? 2 : 3;
        EXPECT_EQ(project.warnings,
                  Texts{json_.string() + ": the file holds " + std::to_string(count) +
                        " shaders: the first, \"test\", is drawn"});
    }
}

// The form of the site's first years, as its API gave it then.
TEST_F(JsonFiles, ReadsExportsOfTheSitesFirstYears) {
    write("presets/tex03.jpg", "");
    write("presets/tex14.png", "");
    // The old faces are numbered from _0, so the first face has a suffix too. They are written
    // under media although the input says /presets, which also checks that the lookup goes beyond
    // the folder in the path.
    for (int face = 0; face < 6; ++face)
        write("media/cube02_" + std::to_string(face) + ".jpg", "");
    // Ids and channels are text here, the output has a "dst" but no id, the pass name is empty and
    // no input has a sampler.
    const Project project = load_ok(R"({"Shader": {"ver": "0.1",
        "info": {"id": "4dfGzS", "date": "1419098839", "viewed": "1000", "name": "old",
                 "username": "someone", "description": "", "likes": "3", "published": "1",
                 "tags": ["old"]},
        "renderpass": [{
            "inputs": [
                {"id": "3", "src": "/presets/tex03.jpg", "ctype": "texture", "channel": "0"},
                {"id": "13", "src": "/presets/mzk00.mp3", "ctype": "music", "channel": "1"},
                {"id": "24", "src": "/presets/cube02_0.jpg", "ctype": "cubemap", "channel": "2"},
                {"id": "14", "src": "/presets/tex14.png", "ctype": "texture", "channel": "3"}],
            "outputs": [{"channel": "0", "dst": "-1"}],
            "code": "void mainImage( out vec4 fragColor, in vec2 fragCoord ) {}",
            "name": "", "description": "", "type": "image"}]}})");
    ASSERT_EQ(project.passes.size(), 1u);
    const Pass& image = project.passes[0];
    // The empty name is filled in from the pass type.
    EXPECT_EQ(image.name, "Image");
    std::string cube = "cube";
    for (int face = 0; face < 6; ++face)
        cube += " " + path_of("media/cube02_" + std::to_string(face) + ".jpg");
    EXPECT_EQ(sources(image), (Texts{"texture " + path_of("presets/tex03.jpg"), "sound output",
                                     cube, "texture " + path_of("presets/tex14.png")}));
    // Without samplers: the site read its pictures then as they are.
    EXPECT_EQ(image.channels[0]->sampler, (Sampler{.mip = MipFilter::Linear, .flip = false}));
    EXPECT_EQ(image.channels[1]->sampler, (Sampler{.wrap = Wrap::Clamp, .flip = false}));
    EXPECT_EQ(image.channels[2]->sampler,
              (Sampler{.mip = MipFilter::Linear, .wrap = Wrap::Clamp, .flip = false}));
    // Channels 0 and 3 are both textures without a sampler, yet tex14 expects nearest filtering
    // and clamping where tex03 expects mipmaps and the default wrap. A single default for old
    // textures would break one of them.
    EXPECT_EQ(
        image.channels[3]->sampler,
        (Sampler{
            .mag = Filter::Nearest, .min = Filter::Nearest, .wrap = Wrap::Clamp, .flip = false}));
    EXPECT_TRUE(project.warnings.empty()) << project.warnings.front();
}

TEST_F(JsonFiles, SoundInputsReadTheDesktopAsTheSiteSamplesThem) {
    for (const std::string ctype : {"music", "musicstream", "mic"}) {
        // Channel 0 has no sampler and checks the defaults; channel 1 sets filter, wrap and vflip.
        // `{0}` puts one ctype into both inputs, and the JSON braces are doubled because this text
        // goes through fmt::format.
        const Project project = load_ok(shader_object({pass_json(
            "image", "Image", "37", "// image",
            fmt::format(R"({{"id": 13, "src": "/media/a/a.mp3", "ctype": "{0}", "channel": 0}},
                           {{"id": 13, "src": "/media/a/a.mp3", "ctype": "{0}", "channel": 1,
                             "sampler": {{"filter": "nearest", "wrap": "repeat",
                                          "vflip": "true"}}}})",
                        ctype))}));
        // Only "mic" reads the input device; both kinds of music read the output. The missing
        // a.mp3 brings no warning.
        const std::string device = ctype == "mic" ? "sound input" : "sound output";
        EXPECT_EQ(sources(project.passes[0]), (Texts{device, device})) << ctype;
        EXPECT_EQ(project.passes[0].channels[0]->sampler,
                  (Sampler{.wrap = Wrap::Clamp, .flip = false}))
            << ctype;
        // Whatever vflip says, the sound texture is read as the site reads it.
        EXPECT_EQ(project.passes[0].channels[1]->sampler,
                  (Sampler{.mag = Filter::Nearest, .min = Filter::Nearest, .flip = false}))
            << ctype;
        EXPECT_TRUE(project.warnings.empty()) << ctype;
    }
}

TEST_F(JsonFiles, CubeMapsFindTheirSixFacesBesideTheFirst) {
    const std::string hash = "585f9546c092f53ded45332b343144396c0b2d70d9965f585ebc172080d8aa58";
    // In this naming the first face is the bare hash and the others add _1 to _5, unlike the old
    // cube02_0 to cube02_5.
    Texts faces{"cache/" + hash + ".jpg"};
    for (int face = 1; face < 6; ++face)
        faces.push_back("cache/" + hash + "_" + std::to_string(face) + ".jpg");
    for (const std::string& face : faces)
        write(face, "");
    // Gives the expected text for faces in a chosen order, so a case can state an exchange of
    // faces as numbers: {0, 1, 3, 2, 4, 5} puts face 3 before face 2.
    auto cube_of = [&](std::initializer_list<int> order) {
        std::string text = "cube";
        for (int face : order)
            text += " " + path_of(faces[static_cast<std::size_t>(face)]);
        return text;
    };
    struct Case {
        std::string sampler;
        std::string expected;
        bool flip;
    };
    const Case cases[] = {
        {R"("filter": "mipmap", "wrap": "clamp", "vflip": "false")", cube_of({0, 1, 2, 3, 4, 5}),
         false},
        // Flipped as the site flips: each face, and the top and bottom trade places.
        {R"("filter": "mipmap", "wrap": "clamp", "vflip": "true")", cube_of({0, 1, 3, 2, 4, 5}),
         true},
    };
    for (const Case& c : cases) {
        // Built by joining strings, not by fmt::format, so the braces are single: the closing `}}`
        // ends the sampler and then the input. `c.sampler` holds just the members between its
        // braces.
        const Project project = load_ok(shader_object({pass_json(
            "image", "Image", "37", "// image",
            R"({"id": "XdX3zn", "filepath": "/media/a/)" + hash +
                R"(.jpg", "type": "cubemap", "channel": 0, "sampler": {)" + c.sampler + "}}")}));
        EXPECT_EQ(sources(project.passes[0]), Texts{c.expected}) << c.sampler;
        EXPECT_EQ(project.passes[0].channels[0]->sampler,
                  (Sampler{.mip = MipFilter::Linear, .wrap = Wrap::Clamp, .flip = c.flip}));
        EXPECT_TRUE(project.warnings.empty()) << c.sampler;
    }
}

TEST_F(JsonFiles, CubeMapsWithMissingFacesReadTheBuiltinCube) {
    // Writes five of the six faces; number 3 is left for the folder made below.
    write("media/a/sky.png", "");
    write("media/a/sky_1.png", "");
    write("media/a/sky_2.png", "");
    write("media/a/sky_4.png", "");
    write("media/a/sky_5.png", "");
    // A folder named like a face is no face.
    std::filesystem::create_directories(dir_ / "media/a/sky_3.png");
    const Project project = load_ok(shader_object(
        {pass_json("buffer", "Buffer A", "257", "// A",
                   R"({"id": 7, "src": "/media/a/sky.png", "ctype": "cubemap", "channel": 1},
           {"id": 7, "src": "/media/a/", "ctype": "cubemap", "channel": 2})"),
         pass_json("image", "Image", "37", "// image")}));
    ASSERT_EQ(project.passes.size(), 2u);
    // One missing face gives up the whole cube map rather than mixing found and built-in faces.
    EXPECT_EQ(sources(project.passes[0]), (Texts{"-", "builtin cube", "builtin cube"}));
    // The first warning names just the face that was not found, in the singular. The second input
    // ends in a slash and has no file name to derive faces from, so its warning lists no folders.
    EXPECT_EQ(project.warnings,
              (Texts{label("Buffer A") +
                         ": iChannel1: cube map sky.png: face sky_3.png not found "
                         "(looked in: " +
                         dir_.string() + ", " + path_of("media") + ", " + path_of("media/a") +
                         ", " + path_of("cache") + "): reading the built-in cube instead",
                     label("Buffer A") + ": iChannel2: a cube map without a file name: reading "
                                         "the built-in cube instead"}));
}

TEST_F(JsonFiles, DrawsTheCubePassBeforeTheImage) {
    struct Case {
        std::string what;
        std::string cube_output;  // the cube pass's output id
        std::string reader;       // how the Image pass names it
    };
    // Three ways for Image to point at the cube pass. The id "4dX3Rr" means the cube pass by
    // itself: the buffer and the cube below use it in each row, also where the pass puts out 41 or
    // nothing.
    const Case cases[] = {
        {"old id", R"("4dX3Rr")", R"("id": "4dX3Rr", "src": "/media/previz/cubemap00.png")"},
        {"the output's id", "41", R"("id": 41)"},
        {"the picture", "", R"("id": 0, "src": "/presets/previz/cubemap00.png")"},
    };
    for (const Case& c : cases) {
        // Image is listed first and the buffer after the cube, so the expected order cannot come
        // from the listing.
        const Project project = load_ok(shader_object({
            pass_json("image", "Image", "37", "// image",
                      R"({"ctype": "cubemap", "channel": 0, )" + c.reader +
                          R"(}, {"ctype": "buffer", "channel": 1, "id": 257})"),
            pass_json("cubemap", "Cube A", c.cube_output, "// cube",
                      R"({"id": "4dX3Rr", "ctype": "cubemap", "channel": 0,
                          "src": "/media/previz/cubemap00.png"},
                         {"id": 257, "ctype": "buffer", "channel": 1})"),
            pass_json("buffer", "Buffer A", "257", "// A",
                      R"({"id": "4dX3Rr", "ctype": "cubemap", "channel": 2})"),
            pass_json("common", "Common", "", "// common"),
        }));
        EXPECT_EQ(pass_names(project), (Texts{"Buffer A", "Cube A", "Image"})) << c.what;
        ASSERT_EQ(project.passes.size(), 3u) << c.what;
        EXPECT_FALSE(project.passes[0].cube);
        EXPECT_TRUE(project.passes[1].cube);
        EXPECT_FALSE(project.passes[2].cube);
        // Common code goes before the cube pass's own code, as it does for the other passes.
        EXPECT_EQ(project.passes[1].text, "// common\n// cube\n");
        // The cube pass reads itself (its previous frame) and the buffer; the buffer reads the
        // cube's previous frame.
        EXPECT_EQ(sources(project.passes[0]), (Texts{"-", "-", "pass 1"})) << c.what;
        EXPECT_EQ(sources(project.passes[1]), (Texts{"pass 1", "pass 0"})) << c.what;
        EXPECT_EQ(sources(project.passes[2]), (Texts{"pass 1", "pass 0"})) << c.what;
        // A cube pass is read without flipping, here with no sampler given.
        EXPECT_EQ(project.passes[2].channels[0]->sampler.flip, false) << c.what;
        EXPECT_TRUE(project.warnings.empty()) << c.what << ": " << project.warnings.front();
    }
    // Without a cube pass; and a second cube pass.
    const Project project = load_ok(shader_object({
        pass_json("image", "Image", "37", "// image",
                  R"({"ctype": "cubemap", "channel": 0, "id": "4dX3Rr"})"),
    }));
    // A missing cube pass falls back to the built-in cube, where a missing buffer reads black.
    EXPECT_EQ(sources(project.passes[0]), Texts{"builtin cube"});
    EXPECT_EQ(project.warnings,
              Texts{label("Image") + ": iChannel0 reads a cube pass that the shader does not "
                                     "have: it reads the built-in cube"});
    const Project two = load_ok(shader_object({
        pass_json("cubemap", "Cube A", "41", "// a"),
        pass_json("cubemap", "Cube B", "42", "// b"),
        pass_json("image", "Image", "37", "// image"),
    }));
    // The first cube pass listed wins. The second is dropped with a warning and does not stop the
    // load.
    EXPECT_EQ(pass_names(two), (Texts{"Cube A", "Image"}));
    EXPECT_EQ(two.warnings, Texts{json_.string() + ": the cube pass \"Cube B\" is left out: a "
                                                   "shader has one cube pass, \"Cube A\""});
}

TEST_F(JsonFiles, VolumesReadTheirFileOrANoiseVolumeOfTheirChannels) {
    const std::string grey = "27012b4eadd0c3ce12498b867058e4f717ce79e10a99568cca461682d84a4b04";
    const std::string rgba = "aea6b99da1d53055107966b59ac5444fc8bc7b3ce2d0bbb6a4a3cbae1d97f3aa";
    write("media/" + rgba + ".bin", "");
    struct Case {
        std::string input;
        std::string source;
        std::string noise;  // in the warning, or "" for none
    };
    // Without a file, either clue makes the noise grey: the known file name with id 99, or the id
    // "4sfGRr" with other.bin. With neither clue it is RGBA. The first row finds its file in
    // media, so it needs no noise.
    const Case cases[] = {
        {R"("id": "XdX3Rr", "src": "/media/a/)" + rgba + R"(.bin")",
         "volume " + path_of("media/" + rgba + ".bin"), ""},
        {R"("id": "4sfGRr", "src": "/media/a/)" + grey + R"(.bin")", "noise volume grey", "grey"},
        {R"("id": 99, "src": "/media/a/)" + grey + R"(.bin")", "noise volume grey", "grey"},
        {R"("id": "4sfGRr", "src": "/media/a/other.bin")", "noise volume grey", "grey"},
        {R"("id": 99, "src": "/media/a/other.bin")", "noise volume rgba", "RGBA"},
    };
    for (const Case& c : cases) {
        const Project project = load_ok(shader_object({pass_json(
            "image", "Image", "37", "// image",
            R"({"ctype": "volume", "channel": 3, "sampler": {"filter": "mipmap", "vflip": "true"},
               )" +
                c.input + "}")}));
        // The input is on channel 3, which leaves three unset channels before it.
        EXPECT_EQ(sources(project.passes[0]), (Texts{"-", "-", "-", c.source})) << c.input;
        // The input asks for vflip, but a volume is expected unflipped whether it comes from a
        // file or from noise. The "mipmap" filter is kept.
        EXPECT_EQ(project.passes[0].channels[3]->sampler,
                  (Sampler{.mip = MipFilter::Linear, .flip = false}))
            << c.input;
        if (c.noise.empty()) {
            EXPECT_TRUE(project.warnings.empty()) << c.input;
            continue;
        }
        // The warning gives the last part of the path, so the expected name depends on which file
        // the row asked for.
        const std::string file =
            c.input.find("other") != std::string::npos ? "other.bin" : grey + ".bin";
        EXPECT_EQ(project.warnings,
                  Texts{label("Image") + ": iChannel3: volume " + file +
                        " not found (looked in: " + dir_.string() + ", " + path_of("media") + ", " +
                        path_of("media/a") + ", " + path_of("cache") + "): reading the built-in " +
                        c.noise + " noise volume instead"})
            << c.input;
    }
}

TEST_F(JsonFiles, TakesThePassKindFromTheNameWhenTheTypeIsMissing) {
    // No pass has a "type", and "ver" and "info" are missing too. Image still goes last and Common
    // still becomes a prefix, so the names alone must decide the kinds.
    const Project project = load_ok(R"({"renderpass": [
        {"name": "Image", "code": "// image", "inputs": [
            {"id": 257, "ctype": "buffer", "channel": 0}]},
        {"name": "Buffer A", "code": "// A", "outputs": [{"id": 257}]},
        {"name": "Common", "code": "// common"}]})");
    EXPECT_EQ(pass_names(project), (Texts{"Buffer A", "Image"}));
    ASSERT_EQ(project.passes.size(), 2u);
    EXPECT_EQ(project.passes[1].text, "// common\n// image\n");
    EXPECT_EQ(sources(project.passes[1]), Texts{"pass 0"});
}

TEST_F(JsonFiles, WarnsAboutInputsItCannotPlace) {
    // One input per problem: a buffer that is not there, a channel above 9, no channel, and a
    // channel used twice.
    const Project project = load_ok(shader_object({pass_json(
        "image", "Image", "37", "// image",
        R"({"id": 259, "src": "/media/previz/buffer02.png", "ctype": "buffer", "channel": 0},
           {"ctype": "keyboard", "channel": 12},
           {"ctype": "keyboard"},
           {"ctype": "keyboard", "channel": 1},
           {"ctype": "keyboard", "channel": 1})")}));
    // The missing buffer keeps channel 0 and reads black, while the two inputs without a usable
    // channel vanish and leave the others where they are.
    EXPECT_EQ(sources(project.passes[0]), (Texts{"black", "keyboard"}));
    // The warnings follow the order of the inputs, and none of these problems fails the load.
    EXPECT_EQ(project.warnings,
              (Texts{label("Image") + ": iChannel0 reads a buffer that the shader does not have: "
                                      "it reads black",
                     label("Image") + ": an input on channel 12 is left out: channels go from 0 "
                                      "to 9",
                     label("Image") + ": an input on channel (none) is left out: channels go from "
                                      "0 to 9",
                     label("Image") + ": iChannel1 is given twice: the later input counts"}));
}

TEST_F(JsonFiles, SamplersAsTheSiteSetsThem) {
    write("tex.png", "");
    struct Case {
        std::string input;
        Sampler expected;
    };
    // What a texture gets without a sampler. It is also the expected result where "vflip" is true,
    // or where the wrap is the unknown "border", which falls back without a warning.
    const Sampler mipmap_repeat{.mip = MipFilter::Linear};
    const Sampler linear_clamp{.wrap = Wrap::Clamp, .flip = false};
    // Missing members are filled in one by one: a texture that sets just "wrap" keeps its mipmaps,
    // and a buffer that sets just "filter" still clamps and does not flip. `{}` is the plain
    // Sampler, expected for "linear" on a texture, and "NEAREST" shows that case does not matter.
    const Case cases[] = {
        // What the site gives when the export says nothing.
        {R"("ctype": "texture", "src": "tex.png")", mipmap_repeat},
        {R"("ctype": "buffer", "id": 257)", linear_clamp},
        {R"("ctype": "keyboard")",
         {.mag = Filter::Nearest, .min = Filter::Nearest, .wrap = Wrap::Clamp, .flip = false}},
        {R"("ctype": "texture", "src": "tex.png", "sampler": {"filter": "linear"})", {}},
        {R"("ctype": "texture", "src": "tex.png", "sampler": {"filter": "NEAREST"})",
         {.mag = Filter::Nearest, .min = Filter::Nearest}},
        {R"("ctype": "texture", "src": "tex.png", "sampler": {"wrap": "clamp"})",
         {.mip = MipFilter::Linear, .wrap = Wrap::Clamp}},
        {R"("ctype": "texture", "src": "tex.png", "sampler": {"wrap": "mirror"})",
         {.mip = MipFilter::Linear, .wrap = Wrap::Mirror}},
        {R"("ctype": "texture", "src": "tex.png", "sampler": {"wrap": "border"})", mipmap_repeat},
        {R"("ctype": "texture", "src": "tex.png", "sampler": {"vflip": "false"})",
         {.mip = MipFilter::Linear, .flip = false}},
        {R"("ctype": "texture", "src": "tex.png", "sampler": {"vflip": true})", mipmap_repeat},
        {R"("ctype": "buffer", "id": 257, "sampler": {"filter": "mipmap", "wrap": "repeat",
            "vflip": "true"})",
         {.mip = MipFilter::Linear, .flip = false}},
        {R"("ctype": "buffer", "id": 257, "sampler": {"filter": "nearest"})",
         {.mag = Filter::Nearest, .min = Filter::Nearest, .wrap = Wrap::Clamp, .flip = false}},
    };
    for (const Case& c : cases) {
        // Buffer A is there in each case so that id 257 can be resolved, which makes Image pass 1
        // also in the rows that read a texture or the keyboard.
        const Project project = load_ok(shader_object({
            pass_json("buffer", "Buffer A", "257", "// A"),
            pass_json("image", "Image", "37", "// image", "{" + c.input + R"(, "channel": 0})"),
        }));
        ASSERT_EQ(project.passes.size(), 2u);
        // Stops before the next line looks inside the optional channel.
        ASSERT_TRUE(project.passes[1].channels[0].has_value()) << c.input;
        EXPECT_EQ(project.passes[1].channels[0]->sampler, c.expected) << c.input;
        EXPECT_TRUE(project.warnings.empty()) << c.input;
    }
    // Unlike an unknown wrap, an unknown filter is reported, and loading goes on.
    const Project project = load_ok(shader_object(
        {pass_json("image", "Image", "37", "// image",
                   R"({"ctype": "keyboard", "channel": 0, "sampler": {"filter": "cubic"}})")}));
    EXPECT_EQ(project.warnings,
              Texts{label("Image") + ": iChannel0: unknown filter \"cubic\": the default is used"});
}

TEST_F(JsonFiles, ReportsJsonItCannotRead) {
    struct Case {
        std::string text;
        std::string expected;  // after "shader.json"
    };
    // The deep nesting case never closes its brackets, yet the depth is reported and not a syntax
    // error, so the limit must be applied before the parser reaches the end. A "code" that is not
    // text counts as none, and a pass without a name is called by its type, as in "Buffer".
    const Case cases[] = {
        {"{\n  \"Shader\": {,\n}",
         ":2:14: not valid JSON: syntax error while parsing object key - unexpected ','; "
         "expected string literal"},
        {"",
         ": not valid JSON: syntax error while parsing value - unexpected end of input; "
         "expected '[', '{', or a literal"},
        {"[1, 2",
         ":1:5: not valid JSON: syntax error while parsing array - unexpected end of "
         "input; expected ']'"},
        {"{\"a\": \"\xFF\"}",
         ":1:8: not valid JSON: syntax error while parsing value - invalid "
         "string: ill-formed UTF-8 byte; last read: '\"\xFF'"},
        // Too large for a double: the library's range error, not a syntax error.
        {"{\"renderpass\": [{\"inputs\": [\n  {\"channel\": 1e400}]}]}",
         ":2:19: not valid JSON: number overflow parsing '1e400'"},
        {"[-1e999999]", ":1:10: not valid JSON: number overflow parsing '-1e999999'"},
        {std::string(100000, '['), ": not a Shadertoy shader (it is nested more than 64 deep)"},
        {"{\"a\": 1}", ": not a Shadertoy shader (it has no \"renderpass\" list)"},
        {"{\"renderpass\": {}}", ": not a Shadertoy shader (it has no \"renderpass\" list)"},
        {"\"text\"", ": not a Shadertoy shader (it has no \"renderpass\" list)"},
        {"[]", ": the file holds a list of 0 shaders; duskloom draws one"},
        // The first of several is read.
        {"[{}, {}]", ": not a Shadertoy shader (it has no \"renderpass\" list)"},
        {"{\"Shader\": []}", ": the file holds a list of 0 shaders; duskloom draws one"},
        {"{\"Shader\": [[]]}", ": not a Shadertoy shader (it has no \"renderpass\" list)"},
        {"{\"renderpass\": []}", ": the shader has no Image pass"},
        {"{\"renderpass\": [1]}", ": a render pass that is not an object"},
        {R"({"renderpass": [{"type": "image", "code": "a"}, {"type": "image", "code": "b"}]})",
         ": the shader has 2 Image passes"},
        {R"({"renderpass": [{"type": "image", "name": "Image"}]})",
         ": the pass \"Image\" has no code"},
        {R"({"renderpass": [{"type": "buffer", "code": 5}]})", ": the pass \"Buffer\" has no code"},
    };
    // The whole message is compared, so a changed wording or position fails the row.
    for (const Case& c : cases)
        EXPECT_EQ(load_error(c.text), json_.string() + c.expected) << c.text;
}

TEST_F(JsonFiles, ReportsFilesItCannotRead) {
    // The message names the file, and the system's reason is kept apart in causes().
    auto missing = load_shadertoy_json(dir_ / "none.json", std::nullopt);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message(), "failed to read shader file: " + path_of("none.json"));
    EXPECT_EQ(missing.error().causes(), Texts{"No such file or directory (os error 2)"});

    // Sparse: large without using the disk.
    const fs::path big = write("big.json", "");
    // That is 16777217 bytes, one more than the limit. Zero bytes are not JSON either, so checking
    // the cause shows that the size was refused and not the content.
    ASSERT_EQ(::truncate(big.c_str(), 16 * 1024 * 1024 + 1), 0);
    auto too_big = load_shadertoy_json(big, std::nullopt);
    ASSERT_FALSE(too_big.has_value());
    EXPECT_EQ(too_big.error().causes(), Texts{"file is larger than 16777216 bytes"});
}

// Sets an environment variable for one test, or unsets it; puts it back afterwards.
class ScopedVariable {
  public:
    // The old value is copied into a string before the variable changes, because a later setenv
    // may invalidate the pointer from getenv. A null `value` unsets the variable, while "" sets it
    // to empty; the cases below need both.
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    // An empty old_ means the variable was not set at all, so it is removed again rather than left
    // as an empty string.
    ~ScopedVariable() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

  private:
    // Just the pointer is kept, so the name must outlive the object; string literals do.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(ShadertoyMediaCache, FollowsTheCacheFolderOfTheUser) {
    struct Case {
        const char* cache;
        const char* home;
        std::optional<fs::path> expected;
    };
    // An absolute XDG_CACHE_HOME wins, even without a home. If it is unset, empty or relative, an
    // absolute HOME with .cache is used. With neither there is no cache folder, as for the
    // relative "home".
    const Case cases[] = {
        {"/var/cache/me", "/home/me", "/var/cache/me/shadertoy/media"},
        {nullptr, "/home/me", "/home/me/.cache/shadertoy/media"},
        {"", "/home/me", "/home/me/.cache/shadertoy/media"},
        {"relative/cache", "/home/me", "/home/me/.cache/shadertoy/media"},
        {nullptr, nullptr, std::nullopt},
        {nullptr, "home", std::nullopt},
        {"/c", nullptr, "/c/shadertoy/media"},
    };
    for (const Case& c : cases) {
        // Both objects live until the end of the round, which covers the call below, and then
        // restore the environment before the next case.
        ScopedVariable cache("XDG_CACHE_HOME", c.cache);
        ScopedVariable home("HOME", c.home);
        // A null pointer must not be streamed as text, so unset variables are shown as "(unset)".
        EXPECT_EQ(shadertoy_media_cache(), c.expected)
            << (c.cache ? c.cache : "(unset)") << " " << (c.home ? c.home : "(unset)");
    }
}

}  // namespace
}  // namespace duskloom::project
