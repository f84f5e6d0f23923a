// Finished GPU work announced through a file descriptor, so that the program's one poll loop
// learns of it without waiting for the GPU: the work is submitted, and the loop goes on with
// everything else until the descriptor says that it is done.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/error.hpp"
#include "base/unique_fd.hpp"
#include "gpu/frame_wait.hpp"
#include "gpu/webgpu/handles.hpp"

namespace duskloom::gpu {

// The work submitted to a queue up to one moment, as GpuCompletion watches it.
class GpuWork {
  public:
    // Whether the GPU has finished the work (or the library gave up on it).
    bool done() const { return done_.load(std::memory_order_acquire); }
    // How the work ended; only once done().
    Result<void> outcome() const;

  private:
    friend class GpuCompletion;
    std::atomic<bool> done_{false};
    // Written by the library's callback before done_ is set.
    WGPUQueueWorkDoneStatus status_ = WGPUQueueWorkDoneStatus_Error;
    std::string message_;
    // The wait itself failed.
    bool wait_failed_ = false;
};

// One thread that waits for watched work, oldest first, and writes an eventfd each time a piece
// of it has finished. The loop polls fd(), calls drain() when it is readable and then asks the
// GpuWork it holds whether it is done.
//
// The thread's only call into the library is wgpuInstanceWaitAny on a queue's work-done future
// (and, inside it, the future's callback, which only stores its status); the futures are made on
// the program's thread, right after the submission they watch. The library is built for waits
// from any thread: its events sit behind the instance's lock, the queue's fences in flight and
// its unused fences behind locks of their own, the completed serial is atomic, and its serial
// tasks run under the queue's lock. The wait for a fence holds the lock of the fences in flight,
// so a submission from the program's thread may wait for the rest of one slice: the slices are
// short (`slice`). A frame that is not done within `limit` ends the process from this thread,
// with the same report as a frame waited for on the program's thread (gpu::frame_too_slow):
// the program's thread may itself be held by the library behind that frame.
class GpuCompletion {
  public:
    // How long one wait of the thread lasts at most: how long a submission may wait for it, and
    // how long a stop waits for the thread.
    static constexpr std::chrono::milliseconds slice{10};

    static Result<std::unique_ptr<GpuCompletion>> create(
        const Instance& instance, std::chrono::milliseconds limit = gpu::FrameWait::default_limit);
    // Use create(), which makes the descriptor. Starts the thread.
    GpuCompletion(Instance instance, UniqueFd event, std::chrono::milliseconds limit);
    // Stops the thread and joins it, within one slice of its wait, also while a frame that never
    // ends is being waited for.
    ~GpuCompletion();
    GpuCompletion(const GpuCompletion&) = delete;
    GpuCompletion& operator=(const GpuCompletion&) = delete;

    // Readable once watched work has finished since the last drain().
    int fd() const { return event_.get(); }
    // Empties the descriptor.
    void drain() const;

    // Watches the work submitted to `queue` so far; call it right after the submission. The
    // returned work is done() once the GPU has finished it, and fd() is readable then.
    std::shared_ptr<const GpuWork> watch(const Queue& queue);

  private:
    struct Watched {
        WGPUFuture future;
        std::shared_ptr<GpuWork> work;
        std::chrono::steady_clock::time_point since;
    };

    void wait_for_work();
    void announce();

    Instance instance_;
    UniqueFd event_;
    std::chrono::milliseconds limit_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Watched> watched_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace duskloom::gpu
