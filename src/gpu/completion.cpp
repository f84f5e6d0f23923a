/*
 * Hands each piece of watched work from the program's thread to a waiting thread and back. watch()
 * queues a future together with a shared GpuWork; the thread waits on the front entry, fills in
 * the result, sets done_, removes the entry and writes the eventfd. The mutex guards the queue,
 * while the result fields are passed on through done_ alone.
 */
#include "gpu/completion.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

#include "gpu/gpu_error.hpp"

namespace duskloom::gpu {

Result<void> GpuWork::outcome() const {
    // Checked first: after a failed wait the callback may not have run, and status_ would then
    // still hold its initial value.
    if (wait_failed_)
        return fail("waiting for the WebGPU library failed");
    if (status_ != WGPUQueueWorkDoneStatus_Success)
        return fail("the queue did not finish its work: {}", message_);
    return {};
}

Result<std::unique_ptr<GpuCompletion>> GpuCompletion::create(const Instance& instance,
                                                             std::chrono::milliseconds limit) {
    UniqueFd event(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (event.get() < 0)
        return fail("cannot create an eventfd: {}", errno_text(errno));
    return std::make_unique<GpuCompletion>(instance.share(), std::move(event), limit);
}

GpuCompletion::GpuCompletion(Instance instance, UniqueFd event, std::chrono::milliseconds limit)
    : instance_(std::move(instance)), event_(std::move(event)), limit_(limit) {
    // Started in the body, once the members that the thread uses have been initialised.
    thread_ = std::thread([this] { wait_for_work(); });
}

GpuCompletion::~GpuCompletion() {
    {
        // The flag is atomic, yet it is set under the lock: otherwise it could change between the
        // thread's test of it and its sleep, the notification would be lost and join() would never
        // return.
        const std::lock_guard lock(mutex_);
        stopping_.store(true);
    }
    wake_.notify_all();
    thread_.join();
}

void GpuCompletion::drain() const {
    std::uint64_t count = 0;
    // A read takes the whole count and resets it to zero, so the next one fails at once on the
    // non-blocking descriptor and ends the loop.
    while (read(event_.get(), &count, sizeof count) > 0) {
    }
}

void GpuCompletion::announce() {
    const std::uint64_t one = 1;
    // A full counter (never, in practice) is still readable, which is all that counts.
    [[maybe_unused]] const auto written = write(event_.get(), &one, sizeof one);
}

std::shared_ptr<const GpuWork> GpuCompletion::watch(const Queue& queue) {
    auto work = std::make_shared<GpuWork>();
    WGPUQueueWorkDoneCallbackInfo callback{};
    callback.mode = WGPUCallbackMode_WaitAnyOnly;
    // The library's share of the work, taken back by the callback, which the library runs
    // exactly once: inside the thread's wait, or as cancelled when the instance goes.
    callback.userdata1 = std::make_unique<std::shared_ptr<GpuWork>>(work).release();
    callback.callback = [](WGPUQueueWorkDoneStatus status, WGPUStringView message, void* userdata,
                           void*) {
        const std::unique_ptr<std::shared_ptr<GpuWork>> share(
            static_cast<std::shared_ptr<GpuWork>*>(userdata));
        (*share)->status_ = status;
        (*share)->message_ = std::string(view(message));
    };
    const WGPUFuture future = api().QueueOnSubmittedWorkDone(queue.get(), callback);
    {
        const std::lock_guard lock(mutex_);
        watched_.push_back(Watched{future, work, std::chrono::steady_clock::now()});
    }
    wake_.notify_one();
    return work;
}

void GpuCompletion::wait_for_work() {
    for (;;) {
        Watched next;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_.load() || !watched_.empty(); });
            if (stopping_.load())
                return;
            // Copied and left in the queue while the lock is released for the wait, so watch() can
            // go on adding. New entries go to the back and this thread alone removes them, so the
            // front is still this entry at pop_front().
            next = watched_.front();
        }
        const auto since = next.since;
        const auto limit = limit_;
        const WaitPolicy policy{
            .slice = slice,
            .between_slices = [this, since, limit](std::chrono::nanoseconds) -> Result<void> {
                if (stopping_.load())
                    return fail("stopped");
                // Measured from watch(), so time spent queued behind older work counts towards the
                // limit.
                if (std::chrono::steady_clock::now() - since >= limit) {
                    const Error report = gpu::frame_too_slow(limit);
                    gpu::end_process_now(1, &report);
                }
                return {};
            },
        };
        const auto waited = wait(instance_, next.future, policy);
        if (!waited && stopping_.load())
            return;
        next.work->wait_failed_ = !waited;
        // Set after the other fields, which are not atomic: a reader that sees true through done()
        // also sees them complete.
        next.work->done_.store(true, std::memory_order_release);
        {
            const std::lock_guard lock(mutex_);
            watched_.pop_front();
        }
        // Comes after done_ is set, so a loop woken by the descriptor finds the work done.
        announce();
    }
}

}  // namespace duskloom::gpu
