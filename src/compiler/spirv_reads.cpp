#include "compiler/spirv_reads.hpp"

#include <algorithm>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>

#include "compiler/spirv_instructions.hpp"

namespace duskloom::compiler {
namespace {

using spirv::Instruction;
using spirv::Instructions;

// Type declarations: every opcode from OpTypeVoid to OpTypeForwardPointer.
constexpr bool is_type(std::uint32_t opcode) {
    return opcode >= spv::OpTypeVoid && opcode <= spv::OpTypeForwardPointer;
}

// Whether an instruction names one of `ids` in a word that may hold a pointer. Literals are
// left out where they sit in known places, so that a literal that happens to equal a variable's
// id is not taken for a use of it; elsewhere every operand word counts.
bool names_any(const Instruction& instruction, const std::set<std::uint32_t>& ids) {
    const auto operands = instruction.operands;
    const auto at = [&](std::initializer_list<std::size_t> positions) {
        return std::any_of(positions.begin(), positions.end(), [&](std::size_t position) {
            return position < operands.size() && ids.contains(operands[position]);
        });
    };
    const auto from = [&](std::size_t first) {
        return first < operands.size() &&
               std::any_of(operands.begin() + std::ptrdiff_t(first), operands.end(),
                           [&](std::uint32_t word) { return ids.contains(word); });
    };
    if (is_type(instruction.opcode))
        return false;
    switch (instruction.opcode) {
        // Debug information, annotations, mode settings, constants and the structure of
        // functions and blocks: none of these reads a variable.
        case spv::OpNop:
        case spv::OpSourceContinued:
        case spv::OpSource:
        case spv::OpSourceExtension:
        case spv::OpName:
        case spv::OpMemberName:
        case spv::OpString:
        case spv::OpLine:
        case spv::OpNoLine:
        case spv::OpModuleProcessed:
        case spv::OpExtension:
        case spv::OpExtInstImport:
        case spv::OpMemoryModel:
        case spv::OpEntryPoint:
        case spv::OpExecutionMode:
        case spv::OpExecutionModeId:
        case spv::OpCapability:
        case spv::OpDecorate:
        case spv::OpMemberDecorate:
        case spv::OpDecorateId:
        case spv::OpDecorateString:
        case spv::OpMemberDecorateString:
        case spv::OpDecorationGroup:
        case spv::OpGroupDecorate:
        case spv::OpGroupMemberDecorate:
        case spv::OpConstantTrue:
        case spv::OpConstantFalse:
        case spv::OpConstant:
        case spv::OpConstantComposite:
        case spv::OpConstantSampler:
        case spv::OpConstantNull:
        case spv::OpSpecConstantTrue:
        case spv::OpSpecConstantFalse:
        case spv::OpSpecConstant:
        case spv::OpSpecConstantComposite:
        case spv::OpFunction:
        case spv::OpFunctionParameter:
        case spv::OpFunctionEnd:
        case spv::OpLabel:
        case spv::OpBranch:
        case spv::OpLoopMerge:
        case spv::OpSelectionMerge:
            return false;
        case spv::OpVariable:  // type, result, storage class, initializer
            return at({3});
        case spv::OpLoad:  // type, result, pointer, memory access literals
            return at({2});
        case spv::OpStore:  // pointer, object, memory access literals
        case spv::OpCopyMemory:
            return at({0, 1});
        case spv::OpCopyMemorySized:
            return at({0, 1, 2});
        case spv::OpExtInst:  // type, result, set, instruction number, operands
            return from(4);
        case spv::OpVectorShuffle:  // type, result, vector, vector, component literals
        case spv::OpCompositeInsert:
            return at({2, 3});
        case spv::OpCompositeExtract:  // type, result, composite, index literals
            return at({2});
        case spv::OpBranchConditional:  // condition, labels, weight literals
        case spv::OpSwitch:             // selector, default label, literal and label pairs
            return at({0});
        default:
            return from(0);
    }
}

struct Binding {
    std::optional<std::uint32_t> set;
    std::optional<std::uint32_t> binding;
};

}  // namespace

bool BlockReads::reads(std::uint32_t member) const {
    return all_members || std::binary_search(members.begin(), members.end(), member);
}

BlockReads block_reads(std::span<const std::uint32_t> spirv, std::uint32_t set,
                       std::uint32_t binding) {
    const BlockReads everything{.all_members = true, .members = {}};
    const Instructions instructions(spirv);
    if (!instructions.well_formed())
        return everything;

    std::map<std::uint32_t, Binding> bindings;
    std::map<std::uint32_t, std::vector<std::uint32_t>> group_targets;
    std::map<std::uint32_t, std::uint32_t> pointee;         // pointer type -> pointed-to type
    std::set<std::uint32_t> structs;                        // struct types
    std::map<std::uint32_t, std::uint32_t> int_width;       // integer type -> width
    std::map<std::uint32_t, std::uint64_t> int_constants;   // constant -> value
    std::map<std::uint32_t, std::uint32_t> variable_types;  // variable -> its pointer type
    for (const auto [opcode, operands] : instructions) {
        switch (opcode) {
            case spv::OpDecorate:  // target, decoration, literals
                if (operands.size() >= 3 && operands[1] == spv::DecorationDescriptorSet)
                    bindings[operands[0]].set = operands[2];
                else if (operands.size() >= 3 && operands[1] == spv::DecorationBinding)
                    bindings[operands[0]].binding = operands[2];
                break;
            case spv::OpGroupDecorate:  // group, targets
                if (!operands.empty())
                    group_targets[operands[0]].assign(operands.begin() + 1, operands.end());
                break;
            case spv::OpTypePointer:  // result, storage class, type
                if (operands.size() >= 3)
                    pointee[operands[0]] = operands[2];
                break;
            case spv::OpTypeStruct:  // result, member types
                if (!operands.empty())
                    structs.insert(operands[0]);
                break;
            case spv::OpTypeInt:  // result, width, signedness
                if (operands.size() >= 2)
                    int_width[operands[0]] = operands[1];
                break;
            case spv::OpConstant:  // type, result, value words
                if (operands.size() >= 3 && int_width.contains(operands[0])) {
                    const std::uint32_t width = int_width[operands[0]];
                    if (width <= 32 && operands.size() == 3)
                        int_constants[operands[1]] = operands[2];
                    else if (width == 64 && operands.size() == 4)
                        int_constants[operands[1]] = operands[2] | std::uint64_t{operands[3]} << 32;
                }
                break;
            case spv::OpVariable:  // type, result, storage class, initializer
                if (operands.size() >= 2)
                    variable_types[operands[1]] = operands[0];
                break;
            default:
                break;
        }
    }
    // A decoration group passes its decorations to each of its targets (a target's own
    // decorations stay as they are where both give one).
    for (const auto& [group, targets] : group_targets) {
        const auto found = bindings.find(group);
        if (found == bindings.end())
            continue;
        const Binding given = found->second;
        for (auto target : targets) {
            auto& own = bindings[target];
            own.set = own.set ? own.set : given.set;
            own.binding = own.binding ? own.binding : given.binding;
        }
    }

    // The variables at (set, binding), and whether each is a single block (whose access chains
    // begin with a member index) rather than, say, an array of blocks.
    std::set<std::uint32_t> variables;
    std::set<std::uint32_t> single_blocks;
    for (const auto& [variable, type] : variable_types) {
        const auto found = bindings.find(variable);
        if (found == bindings.end() || found->second.set != set || found->second.binding != binding)
            continue;
        variables.insert(variable);
        const auto target = pointee.find(type);
        if (target != pointee.end() && structs.contains(target->second))
            single_blocks.insert(variable);
    }
    if (variables.empty())
        return {};

    std::set<std::uint32_t> members;
    for (const auto instruction : instructions) {
        // type, result, base, indexes
        const auto operands = instruction.operands;
        const bool chain = instruction.opcode == spv::OpAccessChain ||
                           instruction.opcode == spv::OpInBoundsAccessChain;
        if (chain && operands.size() >= 3 && variables.contains(operands[2])) {
            if (operands.size() < 4 || !single_blocks.contains(operands[2]))
                return everything;
            const auto index = int_constants.find(operands[3]);
            if (index == int_constants.end() || index->second > UINT32_MAX)
                return everything;
            members.insert(static_cast<std::uint32_t>(index->second));
            // The indexes themselves are integers, never the block; looked at all the same.
            if (std::any_of(operands.begin() + 3, operands.end(),
                            [&](std::uint32_t id) { return variables.contains(id); }))
                return everything;
            continue;
        }
        if (names_any(instruction, variables))
            return everything;
    }
    return {.all_members = false, .members = {members.begin(), members.end()}};
}

bool may_discard(std::span<const std::uint32_t> spirv) {
    const Instructions instructions(spirv);
    if (!instructions.well_formed())
        return true;
    return std::ranges::any_of(instructions, [](const Instruction& instruction) {
        return instruction.opcode == spv::OpKill ||
               instruction.opcode == spv::OpTerminateInvocation ||
               instruction.opcode == spv::OpDemoteToHelperInvocation;
    });
}

bool may_discard(std::string_view wgsl) {
    constexpr std::string_view word = "discard";
    const auto part_of_name = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_';
    };
    for (auto at = wgsl.find(word); at != std::string_view::npos; at = wgsl.find(word, at + 1)) {
        const bool starts = at == 0 || !part_of_name(wgsl[at - 1]);
        const auto end = at + word.size();
        const bool ends = end == wgsl.size() || !part_of_name(wgsl[end]);
        if (starts && ends)
            return true;
    }
    return false;
}

}  // namespace duskloom::compiler
