/*
 * Builds the policy that checks, between slices of a wait for a frame, whether the process has to
 * end.
 */
#include "gpu/frame_wait.hpp"

#include <utility>

#include <fmt/format.h>

#include "gpu/gpu_error.hpp"

namespace duskloom::gpu {

Error frame_too_slow(std::chrono::milliseconds limit) {
    // Dividing by 1000.0 keeps fractions: 1500 ms reads "1.5 s", 10000 ms "10 s".
    return Error("the shader took too long",
                 {fmt::format("a frame did not finish within {:g} s", limit.count() / 1000.0)});
}

gpu::WaitPolicy frame_wait_policy(FrameWait wait) {
    return gpu::WaitPolicy{
        .slice = FrameWait::slice,
        .between_slices = [wait =
                               std::move(wait)](std::chrono::nanoseconds waited) -> Result<void> {
            // Asked before the limit is compared, so when both apply, the check's status and
            // report are used.
            if (wait.check) {
                if (auto end = wait.check())
                    end_process_now(end->status, end->report ? &*end->report : nullptr);
            }
            if (waited >= wait.limit) {
                const Error report = frame_too_slow(wait.limit);
                end_process_now(1, &report);
            }
            return {};
        },
    };
}

}  // namespace duskloom::gpu
