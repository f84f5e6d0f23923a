/*
 * Checks how directive text is read, with strings alone and no files on disk. read_directive takes
 * one line and a CommentState that remembers an open block comment from line to line, so lines
 * must be given in their order in the file. has_directives answers yes or no for a whole text, and
 * uniform_constant turns the words after #iUniform into a GLSL constant. Results and error
 * messages are compared as exact strings, so rewording a message means changing its case here.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "project/directive_line.hpp"
#include "project/project.hpp"
#include "project/uniform.hpp"

namespace duskloom::project {
namespace {

// A directive in few words: "KIND CHANNEL OPTION [ARGUMENT] {REST}", or "-" for none.
std::string describe(const Result<std::optional<Directive>>& read) {
    // The error has to be ruled out before the optional inside is looked at: a failed read holds
    // no optional at all.
    if (!read)
        return "error: " + read.error().message();
    if (!*read)
        return "-";
    const Directive& d = **read;
    // The numeric value of the kind indexes this array, so the words must stand in the order of
    // the enumerators. A kind added to the enum needs its word here at the same position.
    const char* kinds[] = {"channel",  "option", "include", "uniform",
                           "keyboard", "strict", "camera",  "vertex"};
    return fmt::format("{} {} {} [{}] {{{}}}", kinds[static_cast<int>(d.kind)], d.channel, d.option,
                       d.argument, d.rest);
}

TEST(ReadDirective, TellsDirectivesFromOtherLines) {
    struct Case {
        std::string line;
        std::string expected;
    };
    // The braces show the rest of the line from just after the directive, spaces included, and
    // kinds without a channel show 0. Escapes inside the quotes are resolved: "a\"b\\c" reads as
    // a"b\c. Blanks and closed block comments may come before the #, but code may not.
    const Case cases[] = {
        {R"(#iChannel0 "file://bufA.glsl")", "channel 0  [file://bufA.glsl] {}"},
        {R"(  #iChannel9 'tex.png'  // noise)", "channel 9  [tex.png] {  // noise}"},
        {R"(#  iChannel3 "a\"b\\c")", R"(channel 3  [a"b\c] {})"},
        {R"(#iChannel2::MinFilter "NearestMipMapLinear")",
         "option 2 MinFilter [NearestMipMapLinear] {}"},
        {R"(#iChannel2 :: WrapMode  "Clamp";)", "option 2 WrapMode [Clamp] {;}"},
        {R"(#include "file://lib/common.glsl" // shared)",
         "include 0  [file://lib/common.glsl] { // shared}"},
        {"#iUniform float speed = 1.0 in {0.0, 2.0}",
         "uniform 0  [ float speed = 1.0 in {0.0, 2.0}] {}"},
        {"#iKeyboard", "keyboard 0  [] {}"},
        {"\t#StrictCompatibility /* on */", "strict 0  [] { /* on */}"},
        {"#iFirstPersonControls", "camera 0  [] {}"},
        {R"(#iVertex "file://quad.vert")", "vertex 0  [file://quad.vert] {}"},
        {R"(/* a note */ #iChannel1 "x.png")", "channel 1  [x.png] {}"},
        // GLSL's own directives and code stay as they are.
        {"#define iChannel0 foo", "-"},
        {"#iChannelResolution", "-"},
        {"#version 300 es", "-"},
        {"#ifdef GL_ES", "-"},
        {R"(float x; #iChannel0 "x.png")", "-"},
        {R"(// #iChannel0 "x.png")", "-"},
        {"", "-"},
        // Directives that cannot be read.
        {"#iChannel0", "error: #iChannel0 wants a quoted text"},
        {"#iChannel0 file://x.png", "error: #iChannel0 wants a quoted text"},
        {R"(#iChannel0 "x.png)", "error: #iChannel0: the quoted text is not closed on its line"},
        {R"(#iChannel12 "x.png")", "error: #iChannel12: channels are numbered 0 to 9"},
        {R"(#iChannel1:: "Nearest")",
         "error: #iChannel1:: wants an option name (MinFilter, MagFilter, WrapMode or Type)"},
        {R"(#iChannel1::MagFilter)", "error: #iChannel1::MagFilter wants a quoted text"},
        {"#include <lib.glsl>", "error: #include wants a quoted text"},
    };
    for (const Case& c : cases) {
        // A fresh state for each case keeps one line from affecting the next. These lines open no
        // block comment that they do not also close, so the state must end outside one.
        CommentState state;
        EXPECT_EQ(describe(read_directive(c.line, state)), c.expected) << c.line;
        EXPECT_FALSE(state.in_block) << c.line;
    }
}

TEST(ReadDirective, CarriesBlockCommentsAcrossLines) {
    const std::vector<std::pair<std::string, std::string>> lines = {
        {"float a; /* the channels:", "-"},
        {R"(#iChannel0 "x.png")", "-"},
        // Where the comment ends, the line goes on as if it started there.
        {R"(*/ #iChannel1 "y.png")", "channel 1  [y.png] {}"},
        {R"(#iChannel2 "z.png" /* opens)", "channel 2  [z.png] { /* opens}"},
        {"#iKeyboard */", "-"},
        {"/* one */ /* two", "-"},
        {"#iKeyboard", "-"},
        {"*/#iKeyboard", "keyboard 0  [] {}"},
        {"// /* a line comment opens nothing", "-"},
        {"#iKeyboard", "keyboard 0  [] {}"},
        {"#define X /* inside a define", "-"},
        {"#iKeyboard */", "-"},
        {"#iKeyboard", "keyboard 0  [] {}"},
    };
    // One state runs through the whole list; a new one per line would lose the open comments.
    CommentState state;
    for (const auto& [line, expected] : lines)
        EXPECT_EQ(describe(read_directive(line, state)), expected) << line;
}

TEST(HasDirectives, OnlyOutsideComments) {
    struct Case {
        std::string text;
        bool expected;
    };
    // Ordinary preprocessor lines such as #version and #define do not count as directives. The
    // line ending does not matter: the last line may lack its line feed, and \r\n is accepted.
    const Case cases[] = {
        {"void mainImage(out vec4 c, in vec2 p) { c = vec4(1.0); }\n", false},
        {"#version 300 es\n#define A 1\nvoid main() {}\n", false},
        {"// #iChannel0 \"file://a.glsl\"\nvoid main() {}\n", false},
        {"/*\n#iKeyboard\n*/\nvoid main() {}\n", false},
        {"void main() {}\n#iChannel0 \"file://a.glsl\"\n", true},
        {"#include \"common.glsl\"\n", true},
        {"#iUniform float x = 1.0\n", true},
        {"#iKeyboard", true},
        {"#iVertex \"default\"\r\n", true},
        {"#StrictCompatibility\n", true},
        {"#iFirstPersonControls\n", true},
        // A directive that cannot be read is still one: loading it says what is wrong.
        {"#iChannel0\n", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(has_directives(c.text), c.expected) << c.text;
}

// The default value becomes the constant, the range after "in" and the step are dropped, and what
// follows, such as a comment, is kept. The arguments start right after #iUniform, hence the
// leading blank in these cases.
TEST(UniformConstant, KeepsTheDefaultAsAConstant) {
    struct Case {
        std::string arguments;
        std::string expected;
    };
    // Numbers are rewritten to suit GLSL: 2 becomes 2.0 for a float, a leading + and a trailing f
    // go, and 007 becomes 7, since a leading zero would mean octal. One number fills a vector, so
    // 0.5 gives vec2(0.5), and color3 and color4 become vec3 and vec4. Without a default the value
    // is zero, even when the range starts at 2.0.
    const Case cases[] = {
        {" float speed = 1.0", "const float speed = 1.0;"},
        {" float speed = 2", "const float speed = 2.0;"},
        {" float speed = 2 // slider", "const float speed = 2.0; // slider"},
        {" float x = +.5 in [0.0, 1.0] step 0.01", "const float x = .5;"},
        {" float x = -1.5e-3f;", "const float x = -1.5e-3;"},
        {" float x = 5. in {0, 10};  // note", "const float x = 5.;  // note"},
        {" float x", "const float x = 0.0;"},
        {" float x in {2.0, 3.0}", "const float x = 0.0;"},
        {" int count = 007 in {0, 10} step 1", "const int count = 7;"},
        {" int n = -3", "const int n = -3;"},
        {" int n = 2147483647", "const int n = 2147483647;"},
        {" int n", "const int n = 0;"},
        {" vec2 p = 0.5", "const vec2 p = vec2(0.5);"},
        {" vec2 p = {vec2(1, 2)}", "const vec2 p = vec2(1.0, 2.0);"},
        {" vec3 tint = {1, 0.5, 0}", "const vec3 tint = vec3(1.0, 0.5, 0.0);"},
        {" vec3 tint = vec3(1, 0.5, 0) in {vec3(0), vec3(1)}",
         "const vec3 tint = vec3(1.0, 0.5, 0.0);"},
        {" vec4 v = [1, 2, 3, 4] step 0.1", "const vec4 v = vec4(1.0, 2.0, 3.0, 4.0);"},
        {" vec3 v", "const vec3 v = vec3(0.0);"},
        {" color3 c = [0.2, 0.4, 0.6] /* picker */",
         "const vec3 c = vec3(0.2, 0.4, 0.6); /* picker */"},
        {" color4 c = {1, 1, 1, 0.5}", "const vec4 c = vec4(1.0, 1.0, 1.0, 0.5);"},
        {" ivec2 cell = ivec2(3, 4)", "const ivec2 cell = ivec2(3, 4);"},
        {" ivec3 cell = 2", "const ivec3 cell = ivec3(2);"},
        {"\tfloat\tgain\t=\t3\t", "const float gain = 3.0;\t"},
    };
    for (const Case& c : cases) {
        auto constant = uniform_constant(c.arguments);
        // ASSERT ends the test here on failure, because the next check dereferences the result.
        ASSERT_TRUE(constant.has_value()) << c.arguments << ": " << constant.error().message();
        EXPECT_EQ(*constant, c.expected) << c.arguments;
    }
}

// Once the name has been read, the messages start with it, so a reader can tell which uniform is
// meant; before that they name the type, or list the known ones.
TEST(UniformConstant, SaysWhatIsWrong) {
    struct Case {
        std::string arguments;
        std::string expected;
    };
    // Integers are judged by how they are written as well as by value: 2e1 is refused although it
    // equals 20. 3000000000 is over the int limit of 2147483647. Ten nested brackets are already
    // too deep.
    const Case cases[] = {
        {"",
         "#iUniform wants a type (float, int, vec2, vec3, vec4, ivec2, ivec3, ivec4, color3 or "
         "color4), found the end of the line"},
        {" bool b = true",
         "#iUniform wants a type (float, int, vec2, vec3, vec4, ivec2, ivec3, ivec4, color3 or "
         "color4), found \"bool\""},
        {" float = 1.0", "#iUniform float wants a name, found \"=\""},
        {" float vec2 = 1.0", "#iUniform float wants a name, found \"vec2\""},
        {" float x =",
         "#iUniform x: bad default value: expected a value, found the end of the line"},
        {" float x = abc", "#iUniform x: bad default value: expected a value, found \"abc\""},
        {" float x = 1.2.3", "#iUniform x: bad default value: \"1.2.3\" is not a number"},
        {" float x = 1e", "#iUniform x: bad default value: \"1e\" is not a number"},
        {" float x = 0x10", "#iUniform x: bad default value: \"0x10\" is not a number"},
        {" float x = 1.0 garbage", "#iUniform x: unexpected \"garbage\""},
        {" float x = 1.0 in {0",
         "#iUniform x: bad in value: expected \",\" or \"}\", found the end "
         "of the line"},
        {" float x = 1.0 step",
         "#iUniform x: bad step value: expected a value, found the end of "
         "the line"},
        {" vec3 v = vec3(1, 2, 3",
         "#iUniform v: bad default value: expected \",\" or \")\", "
         "found the end of the line"},
        {" vec3 v = vec3 1",
         "#iUniform v: bad default value: expected \"(\" after \"vec3\", found "
         "\"1\""},
        {" vec3 v = {1, 2}", "#iUniform v: a vec3 takes 3 values, not 2"},
        {" float f = {1, 2}", "#iUniform f: a float takes 1 values, not 2"},
        {" int n = 1.5", "#iUniform n: an integer uniform cannot take 1.5"},
        {" ivec2 n = {1, 2e1}", "#iUniform n: an integer uniform cannot take 2e1"},
        {" int n = 3000000000", "#iUniform n: 3000000000 does not fit in an int"},
        {" float x = [[[[[[[[[[1]]]]]]]]]]",
         "#iUniform x: bad default value: values are nested too "
         "deep"},
    };
    for (const Case& c : cases) {
        auto constant = uniform_constant(c.arguments);
        // The streamed text is evaluated on failure alone, which is when the result does hold a
        // value to print.
        ASSERT_FALSE(constant.has_value()) << c.arguments << " gave " << *constant;
        EXPECT_EQ(constant.error().message(), c.expected) << c.arguments;
    }
}

}  // namespace
}  // namespace duskloom::project
