#include "compiler/code_size.hpp"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "compiler/glsl_compiler.hpp"

namespace duskloom::compiler {
namespace {

CodeSize size_of(const std::string& body) {
    const std::string glsl = "#version 450\nlayout(location = 0) out vec4 colour;\n" + body +
                             "void main() { colour = vec4(f(gl_FragCoord.x)); }\n";
    auto spirv = compile_glsl(glsl, Stage::Fragment);
    EXPECT_TRUE(spirv.has_value()) << spirv.error().message() << "\n" << glsl;
    return code_size(spirv.value_or(std::vector<std::uint32_t>{}));
}

// `count` functions, each calling the one before `calls` times; f is the last.
std::string chain(int count, int calls) {
    std::string text = "float f0(float x) { return x * 0.5 + 0.25; }\n";
    for (int n = 1; n < count; ++n) {
        std::string sum = fmt::format("f{}(x)", n - 1);
        for (int call = 1; call < calls; ++call)
            sum += fmt::format(" + f{}(x * {}.0)", n - 1, call + 1);
        text += fmt::format("float f{}(float x) {{ return {}; }}\n", n, sum);
    }
    return text + fmt::format("float f(float x) {{ return f{}(x); }}\n", count - 1);
}

TEST(CodeSize, TellsOrdinaryShadersFromCodeThatKeepsDriversBusy) {
    struct Case {
        const char* what;
        std::string body;
        bool small;
    };
    const Case cases[] = {
        {"one small function", "float f(float x) { return sin(x) * 0.5 + 0.5; }\n", true},
        {"a few helpers, each called a few times", chain(6, 3), true},
        // 3^20 copies of the first function once everything is inlined.
        {"a short chain that triples at every step", chain(20, 3), false},
        {"a long chain of single calls", chain(300, 1), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(small_for_drivers(size_of(c.body)), c.small) << c.what;
}

TEST(CodeSize, CountsEveryCallOfEveryFunction) {
    const auto once = size_of(chain(4, 1));
    const auto twice = size_of(chain(4, 2));
    EXPECT_EQ(once.functions, twice.functions);
    // Doubling at each of three steps: the deepest function is inlined eight times into the
    // top one alone.
    EXPECT_GT(twice.inlined_instructions, 2 * once.inlined_instructions);
}

TEST(CodeSize, TakesWhatIsNoShaderWithoutTrouble) {
    EXPECT_EQ(code_size({}).functions, 0u);
    // Two functions calling each other (%1 calls %2, %2 calls %1): no shader may recurse.
    const std::vector<std::uint32_t> cycle = {
        0x07230203,      0x00010000, 0, 10, 0, (5u << 16) | 54, 3, 1, 0, 4,  // OpFunction %3 %1
        (4u << 16) | 57, 3,          5, 2,      // OpFunctionCall %3 %5 %2
        (1u << 16) | 56,                        // OpFunctionEnd
        (5u << 16) | 54, 3,          2, 0,  4,  // OpFunction %3 %2
        (4u << 16) | 57, 3,          6, 1,      // OpFunctionCall %3 %6 %1
        (1u << 16) | 56,
    };
    EXPECT_FALSE(small_for_drivers(code_size(cycle)));
}

}  // namespace
}  // namespace duskloom::compiler
