// The instructions of a SPIR-V module, one after the other. Opcodes, decorations and the
// numbers of the GLSL.std.450 instructions come from glslang's copy of the SPIR-V headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>

#include <glslang/SPIRV/spirv.hpp>

namespace duskloom::compiler::spirv {

// A module starts with five words: magic number, version, generator, id bound and schema.
inline constexpr std::size_t header_words = 5;

// One instruction: its opcode (a spv::Op) and the words after the one that holds the opcode
// and the word count.
template <class Word>
struct BasicInstruction {
    std::uint32_t opcode;
    std::span<Word> operands;
};

// The instructions after a module's header, in order, as far as their word counts hold: the
// walk ends before the first instruction whose count is zero or runs past the last word, so it
// never reads beyond the words it was given. `Word` is `const std::uint32_t` to read the
// module and `std::uint32_t` to change operands in place.
template <class Word>
class BasicInstructions {
  public:
    class iterator {
      public:
        using iterator_concept = std::forward_iterator_tag;
        using value_type = BasicInstruction<Word>;
        using difference_type = std::ptrdiff_t;

        iterator() = default;

        value_type operator*() const {
            const std::uint32_t count = *at_ >> spv::WordCountShift;
            return {*at_ & spv::OpCodeMask, std::span<Word>(at_ + 1, count - 1)};
        }
        iterator& operator++() {
            at_ += *at_ >> spv::WordCountShift;
            return *this;
        }
        iterator operator++(int) {
            const iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const iterator&) const = default;

      private:
        friend class BasicInstructions;
        explicit iterator(Word* at) : at_(at) {}

        Word* at_ = nullptr;
    };

    explicit BasicInstructions(std::span<Word> module) {
        Word* const end = module.data() + module.size();
        if (module.size() < header_words) {
            begin_ = end_ = end;
            return;
        }
        std::size_t at = header_words;
        while (at < module.size()) {
            const std::size_t count = module[at] >> spv::WordCountShift;
            if (count == 0 || count > module.size() - at)
                break;
            at += count;
        }
        begin_ = module.data() + header_words;
        end_ = module.data() + at;
        well_formed_ = module[0] == spv::MagicNumber && at == module.size();
    }

    iterator begin() const { return iterator(begin_); }
    iterator end() const { return iterator(end_); }

    // Whether the words are a whole module: a header with SPIR-V's magic number, and
    // instructions whose word counts end exactly at the last word.
    bool well_formed() const { return well_formed_; }

  private:
    Word* begin_ = nullptr;
    Word* end_ = nullptr;
    bool well_formed_ = false;
};

using Instruction = BasicInstruction<const std::uint32_t>;
using Instructions = BasicInstructions<const std::uint32_t>;
using MutableInstructions = BasicInstructions<std::uint32_t>;

static_assert(std::forward_iterator<Instructions::iterator>);
static_assert(std::forward_iterator<MutableInstructions::iterator>);

}  // namespace duskloom::compiler::spirv
