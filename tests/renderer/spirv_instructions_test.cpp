#include "compiler/spirv_instructions.hpp"

#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace duskloom::compiler::spirv {
namespace {

using Words = std::vector<std::uint32_t>;

// A header, then %1 = OpTypeFloat 32, OpNop, %2 = OpConstant %1 7.
const Words module = {spv::MagicNumber,
                      0x00010000,
                      0,
                      3,
                      0,
                      3u << spv::WordCountShift | spv::OpTypeFloat,
                      1,
                      32,
                      1u << spv::WordCountShift | spv::OpNop,
                      4u << spv::WordCountShift | spv::OpConstant,
                      1,
                      2,
                      7};

// Each instruction's opcode and operands.
std::vector<std::pair<std::uint32_t, Words>> walk(const Words& words) {
    std::vector<std::pair<std::uint32_t, Words>> out;
    for (const auto [opcode, operands] : Instructions(words))
        out.push_back({opcode, Words(operands.begin(), operands.end())});
    return out;
}

TEST(SpirvInstructions, WalksEachInstructionsOperands) {
    const Instructions instructions(module);
    EXPECT_TRUE(instructions.well_formed());
    const std::vector<std::pair<std::uint32_t, Words>> expected = {
        {spv::OpTypeFloat, {1, 32}}, {spv::OpNop, {}}, {spv::OpConstant, {1, 2, 7}}};
    EXPECT_EQ(walk(module), expected);
}

// Word counts that do not hold end the walk before the instruction that has them.
TEST(SpirvInstructions, StopsBeforeAWordCountThatDoesNotHold) {
    const auto with = [](std::size_t at, std::uint32_t word) {
        Words words = module;
        words[at] = word;
        return words;
    };
    Words cut = module;
    cut.pop_back();
    Words longer = module;
    longer.push_back(1u << spv::WordCountShift | spv::OpNop);
    Words other_magic = with(0, 0x03022307);
    struct Case {
        const char* what;
        Words words;
        std::size_t instructions;
        bool well_formed;
    };
    const Case cases[] = {
        {"nothing", {}, 0, false},
        {"a header cut short", {spv::MagicNumber, 0x00010000, 0, 3}, 0, false},
        {"a header alone", Words(module.begin(), module.begin() + 5), 0, true},
        {"the last instruction cut short", cut, 2, false},
        {"a count of zero", with(8, spv::OpNop), 1, false},
        {"a count past the end", with(9, 5u << spv::WordCountShift | spv::OpConstant), 2, false},
        {"a count as large as can be", with(5, 0xffffu << spv::WordCountShift), 0, false},
        {"one more instruction", longer, 4, true},
        {"another magic number", other_magic, 3, false},
    };
    for (const auto& c : cases) {
        const Instructions instructions(c.words);
        EXPECT_EQ(walk(c.words).size(), c.instructions) << c.what;
        EXPECT_EQ(instructions.well_formed(), c.well_formed) << c.what;
    }
}

TEST(SpirvInstructions, ChangesOperandsInPlace) {
    Words words = module;
    for (const auto [opcode, operands] : MutableInstructions(words))
        if (opcode == spv::OpConstant)
            operands[2] = 9;
    EXPECT_EQ(words.back(), 9u);
    EXPECT_EQ(std::vector(words.begin(), words.end() - 1), Words(module.begin(), module.end() - 1));
}

}  // namespace
}  // namespace duskloom::compiler::spirv
