#include "compiler/code_size.hpp"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "compiler/spirv_instructions.hpp"

namespace duskloom::compiler {
namespace {

constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();

std::uint64_t add(std::uint64_t a, std::uint64_t b) {
    return a > most - b ? most : a + b;
}

struct Function {
    std::uint64_t instructions = 0;
    std::vector<std::uint32_t> callees;  // one entry per call
};

}  // namespace

CodeSize code_size(std::span<const std::uint32_t> module) {
    std::unordered_map<std::uint32_t, std::size_t> index;
    std::vector<Function> functions;
    Function* current = nullptr;
    for (const auto instruction : spirv::Instructions(module)) {
        if (instruction.opcode == spv::OpFunction && instruction.operands.size() >= 2) {
            index.emplace(instruction.operands[1], functions.size());
            current = &functions.emplace_back();
            continue;
        }
        if (current == nullptr)
            continue;
        if (instruction.opcode == spv::OpFunctionEnd) {
            current = nullptr;
            continue;
        }
        ++current->instructions;
        if (instruction.opcode == spv::OpFunctionCall && instruction.operands.size() >= 3)
            current->callees.push_back(instruction.operands[2]);
    }

    // Each function's inlined size once its callees' are known, walked without recursion: a
    // hostile module may chain thousands of functions.
    enum class State : std::uint8_t { unvisited, open, done };
    std::vector<State> state(functions.size(), State::unvisited);
    std::vector<std::uint64_t> inlined(functions.size(), 0);
    std::uint64_t total = 0;
    for (std::size_t root = 0; root < functions.size(); ++root) {
        std::vector<std::pair<std::size_t, std::size_t>> stack{{root, 0}};  // function, next call
        while (!stack.empty()) {
            auto& [at, next] = stack.back();
            if (next == 0 && state[at] == State::done) {
                stack.pop_back();
                continue;
            }
            state[at] = State::open;
            if (next < functions[at].callees.size()) {
                const auto callee = index.find(functions[at].callees[next++]);
                if (callee == index.end())
                    continue;
                if (state[callee->second] == State::open)
                    return {module.size(), functions.size(), most};
                if (state[callee->second] == State::unvisited)
                    stack.emplace_back(callee->second, 0);
                continue;
            }
            std::uint64_t size = functions[at].instructions;
            for (const auto id : functions[at].callees)
                if (const auto callee = index.find(id); callee != index.end())
                    size = add(size, inlined[callee->second]);
            inlined[at] = size;
            state[at] = State::done;
            total = add(total, size);
            stack.pop_back();
        }
    }
    return {module.size(), functions.size(), total};
}

bool small_for_drivers(const CodeSize& size) {
    // An elaborate gallery shader has a few dozen functions and some thousands of inlined
    // instructions; the chains and call trees that keep drivers busy for seconds have hundreds
    // of functions or millions of instructions.
    return size.words <= 65536 && size.functions <= 64 && size.inlined_instructions <= 32768;
}

}  // namespace duskloom::compiler
