// The program's life once its options are known: the start-up (the shader checked and compiled,
// the GPU opened and the compositor set up, all at once), then drawing every surface once per
// frame callback until a stop, and reading the shader again while it runs.
#pragma once

#include <filesystem>

#include "app/options.hpp"
#include "base/error.hpp"
#include "scene/source.hpp"

namespace duskloom::app {

// The descriptors of the process's signals (-1: none): `stop` is readable once the program is
// asked to stop, `reload` once it is asked to read the shader again, `pause` once SIGUSR1
// (pause) or SIGUSR2 (resume) came.
struct Signals {
    int stop = -1;
    int reload = -1;
    int pause = -1;
};

// Reads the shader file of `options` and runs it (see run).
Result<void> run_file(const Options& options, Signals signals);

// Runs `source`, read from `options.shader_file` (empty: never read again). Returns success
// when the named output's surface is closed or a stop comes; an error when the connection fails
// or the GPU, the shader or a surface cannot be set up. Once drawing, a changed shader that does
// not load is logged and the one before goes on.
Result<void> run(const Options& options, scene::Source source, Signals signals);

}  // namespace duskloom::app
