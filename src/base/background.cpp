/*
 * Counts the background tasks still running in one atomic, which task_started() raises and
 * task_finished() lowers, possibly from different threads.
 */
#include "base/background.hpp"

#include <atomic>

namespace duskloom {
namespace {

std::atomic<int> running{0};

}  // namespace

int running_background_tasks() {
    return running.load(std::memory_order_acquire);
}

namespace detail {

void task_started() {
    running.fetch_add(1, std::memory_order_acq_rel);
}

void task_finished() {
    running.fetch_sub(1, std::memory_order_acq_rel);
}

}  // namespace detail
}  // namespace duskloom
