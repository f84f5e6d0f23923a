#include "renderer/ping_pong.hpp"

#include <cstdint>

#include <gtest/gtest.h>

namespace duskloom::renderer {
namespace {

// Each frame draws into one of the two and reads the other as the frame before: what frame n
// draws is what frame n + 1 reads, never what frame n itself reads.
TEST(PingPong, EachFrameReadsWhatTheFrameBeforeDrew) {
    PingPong<int> both;
    for (const auto frame : PingPong<int>::both_turns)
        both.at(frame) = static_cast<int>(frame) + 10;
    ASSERT_NE(both.at(0), both.at(1)) << "going through both_turns reaches both";
    struct Case {
        std::int64_t frame;
        int drawn;
        int read;
    };
    const Case cases[] = {
        {0, 10, 11}, {1, 11, 10}, {2, 10, 11}, {3, 11, 10}, {1'000'001, 11, 10},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(both.at(c.frame), c.drawn) << "frame " << c.frame;
        EXPECT_EQ(both.before(c.frame), c.read) << "frame " << c.frame;
        EXPECT_EQ(&both.before(c.frame + 1), &both.at(c.frame)) << "frame " << c.frame;
        EXPECT_NE(&both.before(c.frame), &both.at(c.frame)) << "frame " << c.frame;
    }
}

}  // namespace
}  // namespace duskloom::renderer
