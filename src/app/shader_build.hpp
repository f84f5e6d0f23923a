// The one way shader text becomes the passes' programs, at start and on every reload: each
// pass's text that has not passed a check before is checked in a process of its own (see
// check/), one after the other, and only then are the passes compiled, on a thread. Both are
// tasks of the program's loop, which goes on meanwhile.
//
// The check decides for itself whether to build the pipeline as well (for WGSL and for code
// large enough to keep a driver busy): a hostile shader then costs the check's process only,
// and the driver's compile is in its disk cache when the program builds the pipeline.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "base/background.hpp"
#include "base/error.hpp"
#include "check/shader_check.hpp"
#include "compiler/shader_program.hpp"
#include "loop/fd_loop.hpp"
#include "loop/timer.hpp"
#include "shader/shader.hpp"

namespace duskloom::app {

using Shaders = std::vector<std::shared_ptr<const shader::PreparedShader>>;
using Programs = std::vector<compiler::ShaderProgram>;

class ShaderBuild {
  public:
    // Starts checking (or, with everything checked before, compiling) `shaders`, watched from
    // `fds`, which must outlive the build.
    ShaderBuild(loop::FdLoop& fds, Shaders shaders);
    ShaderBuild(const ShaderBuild&) = delete;
    ShaderBuild& operator=(const ShaderBuild&) = delete;
    // A check still running is killed; a compile still running finishes on its own.
    ~ShaderBuild();

    bool done() const { return result_.has_value(); }
    // After done(): the programs in the order of the shaders, or why there are none (a check
    // that failed, a compile error). Taken once.
    Result<Programs> take();

  private:
    void start_next_check();
    void check_ready();
    void start_compile();
    void compile_ready();
    void stop_watching_check();

    loop::FdLoop& fds_;
    Shaders shaders_;
    // The shaders still to check, in order.
    Shaders to_check_;
    std::unique_ptr<check::ShaderCheck> check_;
    // Wakes the loop while a check runs, so that its limits are enforced.
    std::optional<loop::Timer> limits_;
    Background<Result<Programs>> compile_;
    // The compile runs and its descriptor is watched.
    bool compiling_ = false;
    std::optional<Result<Programs>> result_;
};

}  // namespace duskloom::app
