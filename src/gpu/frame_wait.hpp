// How long the program waits for the GPU to finish a frame, and what it watches meanwhile. A
// frame runs the user's shader, which may never end (a loop whose condition stays true) or take
// very long; the GPU cannot be stopped in the middle of it, so the wait is the place where the
// program notices that it has to end and ends at once.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "base/error.hpp"
#include "gpu/webgpu/handles.hpp"

namespace duskloom::gpu {

// The way the process ends while the GPU is still busy with a frame.
struct ProcessEnd {
    int status = 1;
    // Written to standard error first; none for a quiet end.
    std::optional<Error> report;
};

struct FrameWait {
    // The longest a frame may take. On a software renderer (where a shader runs on two CPU
    // cores) a heavy shader at 4K legitimately takes one or two seconds a frame, the first frame
    // also compiles the shader for the rasterizer, and other programs share the cores: ten
    // seconds is well beyond any frame worth waiting for, and short enough that a shader that
    // never finishes is reported while the user still looks.
    static constexpr std::chrono::milliseconds default_limit{10'000};
    // How often the check is asked while a frame is not finished. Only frames slower than this
    // pay for a check at all.
    static constexpr std::chrono::milliseconds slice{50};

    std::chrono::milliseconds limit = default_limit;
    // Asked between slices; an answer ends the process at once (through end_process_now) with
    // its status and report. None: only the limit ends a wait.
    std::function<std::optional<ProcessEnd>()> check;
};

// The report for a frame that did not finish within `limit`.
Error frame_too_slow(std::chrono::milliseconds limit);

// The way to wait for the readback of a frame: in slices of FrameWait::slice, after each of which
// `wait.check` is asked and the limit compared. Either ending the wait ends the process, since
// the GPU is still running the frame and no GPU object could be released.
gpu::WaitPolicy frame_wait_policy(FrameWait wait);

}  // namespace duskloom::gpu
