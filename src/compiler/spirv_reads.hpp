// Which members of a uniform block a compiled shader reads, found in its SPIR-V. A shader that
// never reads its time (nor any other input that changes from frame to frame) draws the same
// picture every frame, so one frame per size is enough.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace duskloom::compiler {

struct BlockReads {
    // Any member may be read: the block is loaded or copied whole, its address is handed on
    // (to a function, another pointer), or the module holds something this reading does not
    // follow. Also set for words that are not a well-formed SPIR-V module.
    bool all_members = false;
    // The members read through an access chain whose first index is a constant, in increasing
    // order, each once. A member counts as read when the shader takes its address, whether or
    // not the value is used afterwards.
    std::vector<std::uint32_t> members;

    bool reads(std::uint32_t member) const;
    bool reads_anything() const { return all_members || !members.empty(); }
};

// What the shader in `spirv` reads of the block(s) decorated with descriptor set `set` and
// binding `binding`. Errs on the side of "reads": it says a member is not read only when no
// instruction of any function can reach it. Nothing is read when no variable has that binding.
BlockReads block_reads(std::span<const std::uint32_t> spirv, std::uint32_t set,
                       std::uint32_t binding);

// Whether the shader in `spirv` may leave pixels unwritten: it holds an instruction that
// discards a fragment, or the words are not a well-formed SPIR-V module.
bool may_discard(std::span<const std::uint32_t> spirv);

// The same for WGSL text: whether the word `discard` appears in it (comments included).
bool may_discard(std::string_view wgsl);

}  // namespace duskloom::compiler
