#include "compiler/spirv_reads.hpp"

#include <algorithm>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>

namespace duskloom::renderer {
namespace {

// The SPIR-V opcodes and decorations that matter here.
namespace op {
constexpr std::uint32_t Nop = 0, SourceContinued = 2, Source = 3, SourceExtension = 4, Name = 5,
                        MemberName = 6, String = 7, Line = 8, Extension = 10, ExtInstImport = 11,
                        ExtInst = 12, MemoryModel = 14, EntryPoint = 15, ExecutionMode = 16,
                        Capability = 17, TypeInt = 21, TypeStruct = 30, TypePointer = 32,
                        ConstantTrue = 41, ConstantFalse = 42, Constant = 43,
                        ConstantComposite = 44, ConstantSampler = 45, ConstantNull = 46,
                        SpecConstantTrue = 48, SpecConstantFalse = 49, SpecConstant = 50,
                        SpecConstantComposite = 51, Function = 54, FunctionParameter = 55,
                        FunctionEnd = 56, Variable = 59, Load = 61, Store = 62, CopyMemory = 63,
                        CopyMemorySized = 64, AccessChain = 65, InBoundsAccessChain = 66,
                        Decorate = 71, MemberDecorate = 72, DecorationGroup = 73,
                        GroupDecorate = 74, GroupMemberDecorate = 75, VectorShuffle = 79,
                        CompositeExtract = 81, CompositeInsert = 82, LoopMerge = 246,
                        SelectionMerge = 247, Label = 248, Branch = 249, BranchConditional = 250,
                        Switch = 251, Kill = 252, NoLine = 317, TerminateInvocation = 4416,
                        DemoteToHelperInvocation = 5380, ModuleProcessed = 330,
                        ExecutionModeId = 331, DecorateId = 332, DecorateString = 5632,
                        MemberDecorateString = 5633;
}  // namespace op

constexpr std::uint32_t decoration_binding = 33;
constexpr std::uint32_t decoration_descriptor_set = 34;
constexpr std::uint32_t spirv_magic = 0x07230203;
constexpr std::size_t header_words = 5;

// Type declarations: every opcode from OpTypeVoid to OpTypeForwardPointer.
constexpr bool is_type(std::uint32_t opcode) {
    return opcode >= 19 && opcode <= 39;
}

struct Instruction {
    std::uint32_t opcode;
    std::span<const std::uint32_t> words;  // words[0] is the opcode word itself
};

std::optional<std::vector<Instruction>> split_instructions(std::span<const std::uint32_t> spirv) {
    if (spirv.size() < header_words || spirv[0] != spirv_magic)
        return std::nullopt;
    std::vector<Instruction> instructions;
    std::size_t at = header_words;
    while (at < spirv.size()) {
        const std::uint32_t count = spirv[at] >> 16;
        if (count == 0 || count > spirv.size() - at)
            return std::nullopt;
        instructions.push_back({spirv[at] & 0xffff, spirv.subspan(at, count)});
        at += count;
    }
    return instructions;
}

// Whether an instruction names one of `ids` in a word that may hold a pointer. Literals are
// left out where they sit in known places, so that a literal that happens to equal a variable's
// id is not taken for a use of it; elsewhere every operand word counts.
bool names_any(const Instruction& instruction, const std::set<std::uint32_t>& ids) {
    const auto words = instruction.words;
    const auto at = [&](std::initializer_list<std::size_t> positions) {
        return std::any_of(positions.begin(), positions.end(), [&](std::size_t position) {
            return position < words.size() && ids.contains(words[position]);
        });
    };
    const auto from = [&](std::size_t first) {
        return first < words.size() &&
               std::any_of(words.begin() + std::ptrdiff_t(first), words.end(),
                           [&](std::uint32_t word) { return ids.contains(word); });
    };
    if (is_type(instruction.opcode))
        return false;
    switch (instruction.opcode) {
        // Debug information, annotations, mode settings, constants and the structure of
        // functions and blocks: none of these reads a variable.
        case op::Nop:
        case op::SourceContinued:
        case op::Source:
        case op::SourceExtension:
        case op::Name:
        case op::MemberName:
        case op::String:
        case op::Line:
        case op::NoLine:
        case op::ModuleProcessed:
        case op::Extension:
        case op::ExtInstImport:
        case op::MemoryModel:
        case op::EntryPoint:
        case op::ExecutionMode:
        case op::ExecutionModeId:
        case op::Capability:
        case op::Decorate:
        case op::MemberDecorate:
        case op::DecorateId:
        case op::DecorateString:
        case op::MemberDecorateString:
        case op::DecorationGroup:
        case op::GroupDecorate:
        case op::GroupMemberDecorate:
        case op::ConstantTrue:
        case op::ConstantFalse:
        case op::Constant:
        case op::ConstantComposite:
        case op::ConstantSampler:
        case op::ConstantNull:
        case op::SpecConstantTrue:
        case op::SpecConstantFalse:
        case op::SpecConstant:
        case op::SpecConstantComposite:
        case op::Function:
        case op::FunctionParameter:
        case op::FunctionEnd:
        case op::Label:
        case op::Branch:
        case op::LoopMerge:
        case op::SelectionMerge:
            return false;
        case op::Variable:  // type, result, storage class, initializer
            return at({4});
        case op::Load:  // type, result, pointer, memory access literals
            return at({3});
        case op::Store:  // pointer, object, memory access literals
        case op::CopyMemory:
            return at({1, 2});
        case op::CopyMemorySized:
            return at({1, 2, 3});
        case op::ExtInst:  // type, result, set, instruction number, operands
            return from(5);
        case op::VectorShuffle:  // type, result, vector, vector, component literals
        case op::CompositeInsert:
            return at({3, 4});
        case op::CompositeExtract:  // type, result, composite, index literals
            return at({3});
        case op::BranchConditional:  // condition, labels, weight literals
        case op::Switch:             // selector, default label, literal and label pairs
            return at({1});
        default:
            return from(1);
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
    const auto instructions = split_instructions(spirv);
    if (!instructions)
        return everything;

    std::map<std::uint32_t, Binding> bindings;
    std::map<std::uint32_t, std::vector<std::uint32_t>> group_targets;
    std::map<std::uint32_t, std::uint32_t> pointee;         // pointer type -> pointed-to type
    std::set<std::uint32_t> structs;                        // struct types
    std::map<std::uint32_t, std::uint32_t> int_width;       // integer type -> width
    std::map<std::uint32_t, std::uint64_t> int_constants;   // constant -> value
    std::map<std::uint32_t, std::uint32_t> variable_types;  // variable -> its pointer type
    for (const auto& [opcode, words] : *instructions) {
        switch (opcode) {
            case op::Decorate:
                if (words.size() >= 4 && words[2] == decoration_descriptor_set)
                    bindings[words[1]].set = words[3];
                else if (words.size() >= 4 && words[2] == decoration_binding)
                    bindings[words[1]].binding = words[3];
                break;
            case op::GroupDecorate:
                if (words.size() >= 2)
                    group_targets[words[1]].assign(words.begin() + 2, words.end());
                break;
            case op::TypePointer:
                if (words.size() >= 4)
                    pointee[words[1]] = words[3];
                break;
            case op::TypeStruct:
                if (words.size() >= 2)
                    structs.insert(words[1]);
                break;
            case op::TypeInt:
                if (words.size() >= 3)
                    int_width[words[1]] = words[2];
                break;
            case op::Constant:
                if (words.size() >= 4 && int_width.contains(words[1])) {
                    const std::uint32_t width = int_width[words[1]];
                    if (width <= 32 && words.size() == 4)
                        int_constants[words[2]] = words[3];
                    else if (width == 64 && words.size() == 5)
                        int_constants[words[2]] = words[3] | std::uint64_t{words[4]} << 32;
                }
                break;
            case op::Variable:
                if (words.size() >= 3)
                    variable_types[words[2]] = words[1];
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
    for (const auto& instruction : *instructions) {
        const auto words = instruction.words;
        const bool chain =
            instruction.opcode == op::AccessChain || instruction.opcode == op::InBoundsAccessChain;
        if (chain && words.size() >= 4 && variables.contains(words[3])) {
            if (words.size() < 5 || !single_blocks.contains(words[3]))
                return everything;
            const auto index = int_constants.find(words[4]);
            if (index == int_constants.end() || index->second > UINT32_MAX)
                return everything;
            members.insert(static_cast<std::uint32_t>(index->second));
            // The indexes themselves are integers, never the block; looked at all the same.
            if (std::any_of(words.begin() + 4, words.end(),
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
    const auto instructions = split_instructions(spirv);
    if (!instructions)
        return true;
    return std::ranges::any_of(*instructions, [](const Instruction& instruction) {
        return instruction.opcode == op::Kill || instruction.opcode == op::TerminateInvocation ||
               instruction.opcode == op::DemoteToHelperInvocation;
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

}  // namespace duskloom::renderer
