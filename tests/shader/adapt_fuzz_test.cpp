// Random GLSL-like texts through the adaptation: it must never fail or read out of bounds
// (the tests run under AddressSanitizer) and its output keeps its fixed frame.
#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>
#include <vector>

#include "shader/adapt.hpp"
#include "shader/inputs.hpp"
#include "shader/shader.hpp"
#include "shader/text.hpp"
#include "text/utf8.hpp"

namespace duskloom::shader {
namespace {

const std::vector<std::string_view> fragments = {
    "{",
    "}",
    "{ }",
    "}}",
    "(",
    ")",
    ");",
    ";",
    ",",
    "=",
    " ",
    "\t",
    "\u3000",
    "\u00A0",
    "\u2028",
    "\u0085",
    "\u180E",
    "\xC3\xA9",
    "\U0001F600",
    "\n",
    "\r\n",
    "\r",
    "\n\n",
    "mainImage",
    "mainImage(out vec4 c, in vec2 f)",
    "void mainImage(out vec4 fragColor, in vec2 fragCoord)",
    "void mainImage(out vec4 c)",
    "vec4 mainImage(out vec4 c, in vec2 f);",
    "out vec4 ",
    "in vec2 ",
    "vec2 p",
    "void main() {",
    "void main()",
    "void main",
    "void\tmain (",
    "void mainly(",
    "return;",
    "return ;",
    "#ifdef GL_ES",
    "#ifndef X",
    "#if 1",
    "#else",
    "#endif",
    "#endif // GL_ES",
    "precision highp float;",
    "precision mediump float",
    "uniform float time;",
    "uniform vec2 resolution;",
    "uniform vec2 mouse;",
    "uniform float iTime;",
    "float hash(vec2 p);",
    "gl_FragColor = vec4(1.0);",
    "gl_FragCoord.xy",
    "gl_FragCoord",
    "return c;",
    "// comment",
    "#version 300 es",
    "x",
    // What the completion looks at.
    "iTime",
    "iResolution.xy",
    "uniform vec3 iResolution;",
    "uniform float iTime, speed;",
    "float time;",
    "vec2 mouse(vec2 p)",
    "iChannel0",
    "uniform sampler2D backbuffer;",
    "varying vec2 surfacePosition;",
    "uniform vec2 surfaceSize;",
    "#define iTime time",
    "/*",
    "*/",
    "float sample(float x)",
    "texture2D(",
    "mat3 inverse(mat3 m)",
    "#version 100",
    "[4]",
    "\\\n",
};

std::string random_text(std::mt19937& rng) {
    std::uniform_int_distribution<std::size_t> count(0, 60);
    std::uniform_int_distribution<std::size_t> pick(0, fragments.size() - 1);
    std::string text;
    for (std::size_t n = count(rng); n > 0; --n)
        text.append(fragments[pick(rng)]);
    return text;
}

// Entry style needs "mainImage" and no line that opens a main of its own.
bool is_entry_style(std::string_view input) {
    if (input.find("mainImage") == std::string_view::npos)
        return false;
    static const std::regex own_main("^void[ \t]+main[ \t]*\\(");
    for (auto line : text::split_lines(input)) {
        auto trimmed = text::trim(line);
        if (std::regex_search(trimmed.begin(), trimmed.end(), own_main))
            return false;
    }
    return true;
}

void expect_framed(std::string_view input, std::string_view output) {
    const std::string head = std::string(glsl_prelude) + std::string(user_begin_marker);
    std::string tail(user_end_marker);
    // An entry function is rewritten or called as written.
    if (is_entry_style(input)) {
        tail.append("\n");
        tail.append(output.ends_with(generated_call_main) ? generated_call_main : generated_main);
    }
    ASSERT_TRUE(output.starts_with(head)) << testing::PrintToString(input);
    ASSERT_TRUE(output.ends_with(tail)) << testing::PrintToString(input);
    ASSERT_GE(output.size(), head.size() + tail.size());
    // Line ends inside the user section are line feeds only.
    auto user = output.substr(head.size(), output.size() - head.size() - tail.size());
    EXPECT_EQ(user.find("\r\n"), std::string::npos) << testing::PrintToString(input);
}

// `line` with every return statement of one word or none written as "return;".
std::string bare_returns(std::string_view line) {
    static const std::regex returns("return *\\w*;");
    return std::regex_replace(std::string(line), returns, "return;");
}

// Every adapted line that names a line of the file comes from that line: it is a piece of
// it (before or after the plain style's replacements, up to completed returns), or the
// header that replaces an entry signature.
void expect_mapped(std::string_view input, const AdaptedGlsl& adapted) {
    const auto source = text::split_lines(input);
    const auto lines = text::split_lines(adapted.text);
    ASSERT_EQ(adapted.lines.size(), lines.size()) << testing::PrintToString(input);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto origin = adapted.lines[i];
        if (origin == text::generated_line)
            continue;
        ASSERT_LE(origin, source.size()) << testing::PrintToString(input);
        const std::string from = bare_returns(source[origin - 1]);
        const std::string line = bare_returns(lines[i]);
        const bool piece =
            from.find(line) != std::string::npos ||
            rewrite_plain(text::file_text(from)).text.find(line) != std::string::npos ||
            lines[i].starts_with("vec4 mainImage(vec2 ");
        EXPECT_TRUE(piece) << "line " << i + 1 << " " << testing::PrintToString(lines[i])
                           << " from " << testing::PrintToString(from) << " of "
                           << testing::PrintToString(input);
    }
    // The prelude and the markers are ours.
    for (std::size_t i = 0; i < 14; ++i)
        EXPECT_EQ(adapted.lines[i], text::generated_line);
}

TEST(AdaptGlslFuzz, GlslLikeTextsKeepTheFrame) {
    std::mt19937 rng(20261215);
    for (int round = 0; round < 4000; ++round) {
        std::string input = random_text(rng);
        std::string output = adapt_glsl(input);
        expect_framed(input, output);
        expect_mapped(input, adapt_glsl_mapped(input));
        EXPECT_TRUE(utf8::is_valid(output)) << testing::PrintToString(input);
        EXPECT_EQ(adapt_glsl(input), output);
        if (HasFailure())
            return;
    }
}

// The completion either refuses a texture or keeps the frame, with a line origin per line.
void expect_completed(std::string_view input) {
    auto completed = complete_inputs(adapt_glsl_mapped(input));
    if (!completed) {
        EXPECT_TRUE(completed.error().message().starts_with("shader reads "))
            << completed.error().message();
        return;
    }
    const auto& text = completed->shader.text;
    // The prelude's members may have moved aside; its start stays.
    EXPECT_TRUE(text.starts_with("#version 450\n")) << testing::PrintToString(input);
    EXPECT_NE(text.find(user_begin_marker), std::string::npos) << testing::PrintToString(input);
    EXPECT_EQ(completed->shader.lines.size(), text::split_lines(text).size())
        << testing::PrintToString(input);
    const auto source_lines = text::split_lines(input).size();
    for (auto origin : completed->shader.lines)
        EXPECT_LE(origin, source_lines) << testing::PrintToString(input);
}

TEST(AdaptGlslFuzz, CompletionKeepsItsLineMap) {
    std::mt19937 rng(42);
    for (int round = 0; round < 3000; ++round) {
        expect_completed(random_text(rng));
        if (HasFailure())
            return;
    }
}

TEST(AdaptGlslFuzz, ArbitraryBytesDoNotBreakIt) {
    // The loader only passes valid UTF-8, but the text functions must stay in bounds on
    // anything, including cut multi-byte sequences next to white space.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> length(0, 200);
    std::uniform_int_distribution<int> byte(0, 255);
    const std::string_view interesting = "{}();,=\n\r \t\xE3\x80\x80\xC2\xA0\xE2\x80";
    std::uniform_int_distribution<std::size_t> pick(0, interesting.size() - 1);
    for (int round = 0; round < 3000; ++round) {
        std::string input;
        for (int n = length(rng); n > 0; --n)
            input.push_back(byte(rng) < 128 ? interesting[pick(rng)] : char(byte(rng)));
        if (round % 2 == 0)
            input.insert(0, "void mainImage(out vec4 c) {\n");
        expect_framed(input, adapt_glsl(input));
        expect_mapped(input, adapt_glsl_mapped(input));
        expect_completed(input);
        if (HasFailure())
            return;
    }
}

}  // namespace
}  // namespace duskloom::shader
