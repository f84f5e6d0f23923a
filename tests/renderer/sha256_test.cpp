#include "compiler/sha256.hpp"

#include <string>

#include <gtest/gtest.h>

namespace duskloom::renderer {
namespace {

// The published examples for SHA-256 and lengths around a block's end, each fed in pieces of
// awkward sizes so that every position of a piece within a block is crossed.
TEST(Sha256, GivesThePublishedDigests) {
    struct Case {
        std::string message;
        std::string digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqr"
         "lmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        // Around the padding's boundaries: the length still fits the last block or not.
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(65, 'a'), "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
        {std::string(1'000'000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_hex(Sha256().update(c.message).finish()), c.digest) << c.message.size();
        Sha256 pieces;
        std::string_view rest = c.message;
        for (std::size_t size = 1; !rest.empty(); size = size % 97 + 1) {
            const auto piece = rest.substr(0, size);
            pieces.update(piece);
            rest.remove_prefix(piece.size());
        }
        EXPECT_EQ(to_hex(pieces.finish()), c.digest) << c.message.size() << " in pieces";
    }
}

}  // namespace
}  // namespace duskloom::renderer
