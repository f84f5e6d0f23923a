// Two of a kind that take turns from frame to frame, for a pass whose output is read as it was
// the frame before: each frame draws into one while the other still holds the frame before.
// Everything kept per turn (the targets, and the bind groups that read one and draw into the
// other) is looked up by the number of the frame it serves.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace duskloom::renderer {

template <typename T>
class PingPong {
  public:
    PingPong() = default;

    // The one of frame `frame`: drawn into, or used, at that frame.
    T& at(std::int64_t frame) { return items_[turn(frame)]; }
    const T& at(std::int64_t frame) const { return items_[turn(frame)]; }
    // The one of the frame before `frame`, which `frame` reads as its last frame.
    T& before(std::int64_t frame) { return items_[turn(frame - 1)]; }
    const T& before(std::int64_t frame) const { return items_[turn(frame - 1)]; }

    // Frame numbers, one of each turn: going through them makes or visits both.
    static constexpr std::array<std::int64_t, 2> both_turns = {0, 1};

  private:
    // Which of the two is frame `frame`'s; any fixed alternation would do.
    static std::size_t turn(std::int64_t frame) { return (frame & 1) == 0 ? 1 : 0; }

    std::array<T, 2> items_ = {};
};

}  // namespace duskloom::renderer
