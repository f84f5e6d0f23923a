// Work done ahead of time on a thread of its own, whose result is taken where it is needed.
#pragma once

#include <sys/eventfd.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

#include "base/error.hpp"
#include "base/unique_fd.hpp"

namespace duskloom {

// How many background tasks are still running. A process that ends while one runs must not run
// its static destructors under it (see main).
int running_background_tasks();

namespace detail {
void task_started();
void task_finished();
}  // namespace detail

// A result that can also stand for work that failed by throwing: a Result, or a record that
// can be made from an error.
template <class T>
concept FailureResult = std::is_constructible_v<T, std::unexpected<Error>>;

// Unlike std::async's future, a task whose result is no longer wanted is let go without waiting
// for it: the thread finishes on its own, holding the work and its result, so that an early error
// is reported at once rather than after a long compile. Its descriptor becomes readable when the
// result is there, so that a loop can wait for it beside everything else.
template <FailureResult T>
class Background {
  public:
    Background() = default;

    template <class Work>
    requires std::is_invocable_r_v<T, Work&>
    explicit Background(Work work) : state_(std::make_shared<State>()) {
        state_->done = UniqueFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        detail::task_started();
        std::thread([state = state_, work = std::move(work)]() mutable {
            {
                // Everything the work holds goes in this scope, before the task counts as
                // finished.
                auto job = std::move(work);
                std::optional<T> result;
                // An exception from a library (running out of memory, a parser's own error) is
                // this task's failure, never the end of the program.
                try {
                    result.emplace(job());
                } catch (...) {
                    result.emplace(std::unexpected(failure_error(std::current_exception())));
                }
                std::lock_guard lock(state->mutex);
                state->result = std::move(result);
            }
            state->ready.notify_all();
            const std::uint64_t one = 1;
            [[maybe_unused]] const auto written = ::write(state->done.get(), &one, sizeof one);
            // The last share of the state, and with it the result, may be this one.
            state.reset();
            detail::task_finished();
        }).detach();
    }

    bool valid() const { return state_ != nullptr; }

    // Readable once the result is there (-1 when the descriptor could not be made).
    int ready_fd() const { return state_->done.get(); }
    bool ready() const {
        std::lock_guard lock(state_->mutex);
        return state_->result.has_value();
    }

    // Waits for the result and takes it; the task is then empty.
    T get() {
        auto state = std::move(state_);
        std::unique_lock lock(state->mutex);
        state->ready.wait(lock, [&] { return state->result.has_value(); });
        return std::move(*state->result);
    }

  private:
    struct State {
        std::mutex mutex;
        std::condition_variable ready;
        std::optional<T> result;
        UniqueFd done;
    };
    std::shared_ptr<State> state_;
};

}  // namespace duskloom
