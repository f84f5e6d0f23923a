// A one-shot timer on the monotonic clock, as a descriptor for the loop.
#pragma once

#include <chrono>

#include "base/error.hpp"
#include "base/unique_fd.hpp"

namespace duskloom::loop {

class Timer {
  public:
    static Result<Timer> create();

    int fd() const { return fd_.get(); }
    // Readable once `delay` has passed; replaces an earlier arming.
    void arm_in(std::chrono::nanoseconds delay);
    void disarm();
    // Takes the expiry, so that the descriptor is no longer readable.
    void acknowledge();

  private:
    UniqueFd fd_;
};

}  // namespace duskloom::loop
