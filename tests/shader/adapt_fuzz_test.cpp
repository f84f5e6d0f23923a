// Random GLSL-like texts through the adaptation: it must never fail or read out of bounds
// (the tests run under AddressSanitizer) and its output keeps its fixed frame.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "shader/adapt.hpp"
#include "shader/shader.hpp"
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
};

std::string random_text(std::mt19937& rng) {
    std::uniform_int_distribution<std::size_t> count(0, 60);
    std::uniform_int_distribution<std::size_t> pick(0, fragments.size() - 1);
    std::string text;
    for (std::size_t n = count(rng); n > 0; --n)
        text.append(fragments[pick(rng)]);
    return text;
}

void expect_framed(std::string_view input, std::string_view output) {
    const std::string head = std::string(glsl_prelude) + std::string(user_begin_marker);
    std::string tail(user_end_marker);
    if (input.find("mainImage") != std::string_view::npos)
        tail.append("\n").append(generated_main);
    ASSERT_TRUE(output.starts_with(head)) << testing::PrintToString(input);
    ASSERT_TRUE(output.ends_with(tail)) << testing::PrintToString(input);
    ASSERT_GE(output.size(), head.size() + tail.size());
    // Line ends inside the user section are line feeds only.
    auto user = output.substr(head.size(), output.size() - head.size() - tail.size());
    EXPECT_EQ(user.find("\r\n"), std::string::npos) << testing::PrintToString(input);
}

TEST(AdaptGlslFuzz, GlslLikeTextsKeepTheFrame) {
    std::mt19937 rng(20261215);
    for (int round = 0; round < 4000; ++round) {
        std::string input = random_text(rng);
        std::string output = adapt_glsl(input);
        expect_framed(input, output);
        EXPECT_TRUE(utf8::is_valid(output)) << testing::PrintToString(input);
        EXPECT_EQ(adapt_glsl(input), output);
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
        if (HasFailure())
            return;
    }
}

}  // namespace
}  // namespace duskloom::shader
