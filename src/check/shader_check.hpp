// New shader text is compiled first in a process of its own, the program itself in its check
// mode (see child.hpp): the GLSL front end, the GPU layer's translator and the driver's compiler
// all see the text there, within a time and a memory limit, so that a runaway or crashing
// compile costs that process only. Text that passed is marked in the cache folder, and a later
// start skips the check; the driver's own disk cache then makes the program's pipeline quick to
// build.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "base/unique_fd.hpp"
#include "shader/shader.hpp"

namespace duskloom::check {

struct CheckLimits {
    std::chrono::milliseconds time{30'000};
    std::uint64_t memory_bytes = 0;
};

// 30 s, and the smaller of 2 GiB and half of the machine's memory.
CheckLimits check_limits(std::uint64_t machine_memory);
// The machine's memory in bytes (0 when unknown: then 2 GiB is the limit).
std::uint64_t machine_memory();

// Whether this very text passed a check before, as the cache folder remembers.
bool checked_before(const shader::PreparedShader& shader);
// Remembers that the text passed; nothing happens when there is no cache folder.
void mark_checked(const shader::PreparedShader& shader);

class ShaderCheck {
  public:
    // Starts the check of `shader` in a child process. The check builds the pipeline too when
    // the code is large enough to keep a driver busy, or WGSL (see child.cpp).
    static Result<std::unique_ptr<ShaderCheck>> start(const shader::PreparedShader& shader,
                                                      CheckLimits limits);

    ShaderCheck() = default;
    ShaderCheck(const ShaderCheck&) = delete;
    ShaderCheck& operator=(const ShaderCheck&) = delete;
    // A child still running is killed.
    ~ShaderCheck();

    // Readable when the child has said something or has gone.
    int fd() const { return output_.get(); }
    // Reads what the child has said; once it has gone, `finished` holds.
    void read();
    bool finished() const { return outcome_.has_value(); }
    // After `finished`: whether the program may compile the text itself (whatever the compile
    // then says), or the error that ends the program (a crash, a limit exceeded).
    const Result<void>& outcome() const { return *outcome_; }

    // Kills the child when it is over a limit; the outcome then says which.
    void enforce_limits();
    // Kills the child at once (the program is asked to stop).
    void kill();

  private:
    void finish_with(Result<void> outcome);
    void reap();

    pid_t pid_ = -1;
    UniqueFd output_;
    std::string said_;
    std::string file_name_;
    CheckLimits limits_;
    std::chrono::steady_clock::time_point started_;
    std::optional<Result<void>> outcome_;
};

}  // namespace duskloom::check
