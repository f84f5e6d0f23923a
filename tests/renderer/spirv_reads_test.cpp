#include "compiler/spirv_reads.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compiler/glsl_compiler.hpp"
#include "shader/shader.hpp"

namespace duskloom::compiler {
namespace {

// Members of the block every adapted shader sees at set 0, binding 0.
constexpr std::uint32_t time_member = 0;
constexpr std::uint32_t pad_member = 1;
constexpr std::uint32_t resolution_member = 2;
constexpr std::uint32_t mouse_member = 3;

std::vector<std::uint32_t> compile(const std::string& glsl) {
    auto spirv = compile_glsl(glsl, Stage::Fragment);
    EXPECT_TRUE(spirv.has_value()) << spirv.error().message() << "\n" << glsl;
    return spirv.value_or(std::vector<std::uint32_t>{});
}

// User shaders as the program adapts and compiles them.
TEST(BlockReads, FindsWhatAdaptedShadersRead) {
    struct Case {
        const char* what;
        std::string shader;
        bool time;
        bool resolution;
    };
    const Case cases[] = {
        {"animated",
         "uniform float time;\nuniform vec2 resolution;\n"
         "void main() { gl_FragColor = vec4(gl_FragCoord.xy / resolution, sin(time), 1.0); }\n",
         true, true},
        {"static",
         "uniform float time;\nuniform vec2 resolution;\n"
         "void main() { gl_FragColor = vec4(gl_FragCoord.xy / resolution, 0.5, 1.0); }\n",
         false, true},
        {"static, entry style (the generated main reads the resolution)",
         "void mainImage(out vec4 fragColor, in vec2 fragCoord) {\n"
         "    fragColor = vec4(fract(fragCoord * 0.01), 0.0, 1.0);\n"
         "}\n",
         false, true},
        {"time through a function's parameter",
         "uniform float time;\n"
         "float wave(float t) { return 0.5 + 0.5 * sin(t); }\n"
         "void main() { gl_FragColor = vec4(wave(time)); }\n",
         true, false},
        // Not foldable: time * 0.0 is NaN for an infinite time.
        {"time times zero",
         "uniform float time;\nvoid main() { gl_FragColor = vec4(time * 0.0); }\n", true, false},
        {"time only in a condition",
         "uniform float time;\n"
         "void main() { if (time < 0.0) discard; gl_FragColor = vec4(1.0); }\n",
         true, false},
    };
    for (const auto& c : cases) {
        const auto reads = block_reads(compile(shader::adapt_glsl(c.shader)), 0, 0);
        EXPECT_FALSE(reads.all_members) << c.what;
        EXPECT_EQ(reads.reads(time_member), c.time) << c.what;
        EXPECT_EQ(reads.reads(resolution_member), c.resolution) << c.what;
        EXPECT_FALSE(reads.reads(pad_member)) << c.what;
        EXPECT_FALSE(reads.reads(mouse_member)) << c.what;
    }
}

// Code that can never run still names time after the compile (no optimiser runs), and is
// taken at its word: such a shader draws every frame, as it would anyway.
TEST(BlockReads, CountsTimeInDeadCode) {
    const auto spirv =
        compile(shader::adapt_glsl("uniform float time;\n"
                                   "void main() {\n"
                                   "    vec4 c = vec4(1.0);\n"
                                   "    float never = 0.0;\n"
                                   "    if (never > 1.0) c.r = time;\n"
                                   "    gl_FragColor = c;\n"
                                   "}\n"));
    EXPECT_TRUE(block_reads(spirv, 0, 0).reads(time_member));
}

TEST(BlockReads, TellsBindingsApartAndMembersOfAnotherBlock) {
    const auto spirv = compile(R"(#version 450
layout(location = 0) out vec4 out_color;
layout(set = 0, binding = 0) uniform Uniforms {
    float time;
    float _pad;
    vec2 resolution;
    vec2 mouse;
};
layout(set = 0, binding = 1) uniform Inputs {
    int frame;
    float time_delta;
    vec4 date;
    vec4 channel_time[4];
};
void main() {
    int i = int(gl_FragCoord.x) % 4;
    out_color = vec4(resolution, channel_time[i].x, date.w);
}
)");
    const auto uniforms = block_reads(spirv, 0, 0);
    EXPECT_FALSE(uniforms.all_members);
    EXPECT_EQ(uniforms.members, std::vector<std::uint32_t>{2});
    // A member array indexed at run time: the first index is still the member.
    const auto inputs = block_reads(spirv, 0, 1);
    EXPECT_FALSE(inputs.all_members);
    EXPECT_EQ(inputs.members, (std::vector<std::uint32_t>{2, 3}));
    // Nothing at all at bindings no variable has.
    for (auto [set, binding] : {std::pair{0u, 2u}, {1u, 0u}}) {
        const auto none = block_reads(spirv, set, binding);
        EXPECT_FALSE(none.reads_anything()) << set << ", " << binding;
    }
}

// In an array of blocks the first index picks the block, not a member: any use reads all.
TEST(BlockReads, AnArrayOfBlocksIsReadWhole) {
    const auto spirv = compile(R"(#version 450
layout(location = 0) out vec4 out_color;
layout(set = 0, binding = 3) uniform Light { vec4 colour; vec4 position; } lights[2];
void main() { out_color = lights[1].colour; }
)");
    EXPECT_TRUE(block_reads(spirv, 0, 3).all_members);
}

// What glslang does not write, assembled by hand: a block of two floats at %13 (set 0,
// binding 0) whose member 1 is read, then each way of reaching the whole block.
class HandMade : public testing::Test {
  protected:
    static void add(std::vector<std::uint32_t>& module, std::uint32_t opcode,
                    std::vector<std::uint32_t> operands) {
        module.push_back(static_cast<std::uint32_t>(operands.size() + 1) << 16 | opcode);
        module.insert(module.end(), operands.begin(), operands.end());
    }

    // The module with `body` after the access chain to member 1; `grouped` gives the block's
    // set and binding through a decoration group.
    static std::vector<std::uint32_t> module(
        const std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>>& body,
        bool grouped = false) {
        std::vector<std::uint32_t> m = {0x07230203, 0x00010000, 0, 100, 0};
        add(m, 11, {1, 0x4c534c47, 0x6474732e, 0x3035342e, 0});  // %1 = "GLSL.std.450"
        if (grouped) {
            add(m, 71, {60, 34, 0});  // OpDecorate %60 DescriptorSet 0
            add(m, 71, {60, 33, 0});  // OpDecorate %60 Binding 0
            add(m, 73, {60});         // %60 = OpDecorationGroup
            add(m, 74, {60, 13});     // OpGroupDecorate %60 %13
        } else {
            add(m, 71, {13, 34, 0});
            add(m, 71, {13, 33, 0});
        }
        add(m, 22, {2, 32});         // %2 = OpTypeFloat 32
        add(m, 21, {3, 32, 1});      // %3 = OpTypeInt 32 1
        add(m, 30, {4, 2, 2});       // %4 = OpTypeStruct %2 %2
        add(m, 32, {5, 2, 4});       // %5 = OpTypePointer Uniform %4
        add(m, 32, {6, 2, 2});       // %6 = OpTypePointer Uniform %2
        add(m, 43, {3, 7, 1});       // %7 = OpConstant %3 1
        add(m, 50, {3, 8, 0});       // %8 = OpSpecConstant %3 0
        add(m, 32, {9, 7, 4});       // %9 = OpTypePointer Function %4
        add(m, 59, {5, 13, 2});      // %13 = OpVariable %5 Uniform
        add(m, 248, {20});           // %20 = OpLabel (the function around it is left out)
        add(m, 65, {6, 21, 13, 7});  // %21 = OpAccessChain %6 %13 %7
        add(m, 61, {2, 22, 21});     // %22 = OpLoad %2 %21
        // Literals that equal the block's id are not uses of it.
        add(m, 12, {2, 23, 1, 13, 22});  // %23 = OpExtInst %2 %1 Sin(13) %22
        add(m, 80, {2, 24, 22, 22});     // %24 = OpVectorShuffle-like filler
        add(m, 81, {2, 25, 24, 13});     // %25 = OpCompositeExtract %2 %24 13
        add(m, 61, {2, 26, 21, 2, 13});  // %26 = OpLoad %2 %21 Aligned 13
        for (const auto& [opcode, operands] : body)
            add(m, opcode, operands);
        return m;
    }
};

TEST_F(HandMade, ReadsOnlyTheChainedMember) {
    for (bool grouped : {false, true}) {
        const auto reads = block_reads(module({}, grouped), 0, 0);
        EXPECT_FALSE(reads.all_members) << grouped;
        EXPECT_EQ(reads.members, std::vector<std::uint32_t>{1}) << grouped;
        EXPECT_FALSE(reads.reads(0)) << grouped;
    }
}

TEST_F(HandMade, EveryWayToTheWholeBlockReadsAll) {
    struct Case {
        const char* what;
        std::uint32_t opcode;
        std::vector<std::uint32_t> operands;
    };
    const Case cases[] = {
        {"whole load", 61, {4, 30, 13}},
        {"copied into a variable", 63, {31, 13}},
        {"copied with a size", 64, {31, 13, 7}},
        {"passed to a function", 57, {2, 32, 40, 22, 13}},
        {"pointer copied", 83, {5, 33, 13}},
        {"chain with a specialisation constant", 65, {6, 34, 13, 8}},
        {"chain to the block itself", 65, {5, 35, 13}},
        {"pointer selected", 169, {5, 36, 22, 13, 13}},
    };
    for (const auto& c : cases) {
        const auto reads = block_reads(module({{c.opcode, c.operands}}), 0, 0);
        EXPECT_TRUE(reads.all_members) << c.what;
        EXPECT_TRUE(reads.reads(0)) << c.what;
    }
}

TEST(MayDiscard, FindsEveryWayToLeaveAPixelUnwritten) {
    const auto glsl = [](const char* body) {
        return compile(shader::adapt_glsl(std::string("uniform float time;\nvoid main() {\n") +
                                          body + "\n}\n"));
    };
    EXPECT_FALSE(may_discard(glsl("gl_FragColor = vec4(time);")));
    EXPECT_TRUE(may_discard(glsl("if (time > 1.0) discard;\ngl_FragColor = vec4(1.0);")));
    EXPECT_TRUE(may_discard(
        compile(shader::adapt_glsl("uniform float time;\nvoid cut() { if (time > 1.0) discard; }\n"
                                   "void main() { cut(); gl_FragColor = vec4(time); }\n"))));
    EXPECT_TRUE(may_discard(std::vector<std::uint32_t>{0x07230203, 0x00010000, 0, 100}));

    EXPECT_FALSE(may_discard(std::string_view(
        "@fragment fn main() -> @location(0) vec4f { let discarded = 1.0; return vec4f(1); }")));
    EXPECT_TRUE(may_discard(std::string_view(
        "@fragment fn main() -> @location(0) vec4f { if (true) { discard; } return vec4f(1); }")));
    EXPECT_TRUE(may_discard(std::string_view("discard")));
    EXPECT_FALSE(may_discard(std::string_view("no_discard _discard discard2")));
}

TEST_F(HandMade, WordsThatAreNotAModuleReadAll) {
    const auto good = module({});
    auto cut = good;
    cut.pop_back();
    auto zero_count = good;
    zero_count[good.size() - 6] = 0;  // the last instruction's first word
    auto other_magic = good;
    other_magic[0] = 0x03022307;
    const std::vector<std::uint32_t> cases[] = {
        {}, {0x07230203, 0x00010000, 0, 100}, cut, zero_count, other_magic};
    for (const auto& words : cases)
        EXPECT_TRUE(block_reads(words, 0, 0).all_members) << words.size();
}

}  // namespace
}  // namespace duskloom::compiler
