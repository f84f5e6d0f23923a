// Work done ahead of time on a thread of its own, whose result is taken where it is needed.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

namespace duskloom {

// How many background tasks are still running. A process that ends while one runs must not run
// its static destructors under it (see main).
int running_background_tasks();

namespace detail {
void task_started();
void task_finished();
}  // namespace detail

// Unlike std::async's future, a task whose result is no longer wanted is let go without waiting
// for it: the thread finishes on its own, holding the work and its result, so that an early error
// is reported at once rather than after a long compile.
template <class T>
class Background {
  public:
    Background() = default;

    template <class Work>
    requires std::is_invocable_r_v<T, Work&>
    explicit Background(Work work) : state_(std::make_shared<State>()) {
        detail::task_started();
        std::thread([state = state_, work = std::move(work)]() mutable {
            {
                // Everything the work holds goes in this scope, before the task counts as
                // finished.
                auto job = std::move(work);
                auto result = job();
                std::lock_guard lock(state->mutex);
                state->result.emplace(std::move(result));
            }
            state->ready.notify_all();
            // The last share of the state, and with it the result, may be this one.
            state.reset();
            detail::task_finished();
        }).detach();
    }

    bool valid() const { return state_ != nullptr; }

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
    };
    std::shared_ptr<State> state_;
};

}  // namespace duskloom
