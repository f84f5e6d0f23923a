// How much work a SPIR-V module can make for a driver's compiler. Drivers inline every call, and
// do so one function at a time, each function getting the whole body of everything it calls: a
// long chain of small functions, or a few functions that each call the next twice, costs far
// more than its size in words suggests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace duskloom::compiler {

struct CodeSize {
    std::size_t words = 0;
    std::size_t functions = 0;
    // The instructions of every function with all it calls inlined, summed over the functions
    // (saturating); a call cycle, which no shader may have, counts as the most there can be.
    std::uint64_t inlined_instructions = 0;
};

CodeSize code_size(std::span<const std::uint32_t> module);

// Whether a driver compiles code of this size in a moment and in little memory, as it does for
// every ordinary shader: far below the sizes at which drivers take seconds or gigabytes.
bool small_for_drivers(const CodeSize& size);

}  // namespace duskloom::compiler
