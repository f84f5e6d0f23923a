// The program's entry point: process set-up, logger, command line, layer, shader, then the
// application.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/options.hpp"
#include "app/run.hpp"
#include "base/background.hpp"
#include "base/error.hpp"
#include "check/child.hpp"
#include "cli/args.hpp"
#include "log/log.hpp"
#include "log/stderr.hpp"
#include "process.hpp"

namespace {

void write_stderr(std::string_view text) {
    duskloom::log::write_last_words(text);
}

void write_stdout(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

int report(const duskloom::Error& error) {
    write_stderr(duskloom::format_report(error));
    return 1;
}

// Everything after the command line; the first error ends the program.
duskloom::Result<> start(const duskloom::cli::Args& args) {
    auto options = duskloom::app::make_options(args, duskloom::app::environment_variables());
    if (!options)
        return std::unexpected(std::move(options.error()));

    // A stop signal ends the loop; the surfaces and the GPU objects then go in order.
    auto stop =
        duskloom::process::SignalDescriptor::install({SIGTERM, SIGINT}, "SIGTERM and SIGINT");
    if (!stop)
        return std::unexpected(std::move(stop.error()));
    // SIGHUP reads the shader again.
    auto hang_up = duskloom::process::SignalDescriptor::install({SIGHUP}, "SIGHUP");
    if (!hang_up)
        return std::unexpected(std::move(hang_up.error()));
    // SIGUSR1 pauses the drawing, SIGUSR2 resumes it.
    auto pause =
        duskloom::process::SignalDescriptor::install({SIGUSR1, SIGUSR2}, "SIGUSR1 and SIGUSR2");
    if (!pause)
        return std::unexpected(std::move(pause.error()));
    return duskloom::app::run_file(
        *options, {.stop = (*stop)->fd(), .reload = (*hang_up)->fd(), .pause = (*pause)->fd()});
}

int program(int argc, char** argv) {
    // Before the logger and before any file is opened.
    if (auto streams = duskloom::process::open_standard_streams(); !streams)
        return report(streams.error());
    if (auto signals = duskloom::process::ignore_sigpipe(); !signals)
        return report(signals.error());

    duskloom::log::init();

    std::vector<std::string> arguments;
    arguments.reserve(argc > 0 ? static_cast<std::size_t>(argc) : 0);
    for (int i = 0; i < argc; ++i)
        arguments.emplace_back(argv[i]);

    auto args = duskloom::cli::parse_args(arguments);
    if (!args) {
        const auto& exit = args.error();
        if (exit.stream == duskloom::cli::EarlyExit::Stream::Stdout)
            write_stdout(exit.text);
        else
            write_stderr(exit.text);
        return exit.status;
    }

    auto result = start(*args);
    if (!result)
        return report(result.error());
    return 0;
}

// Nothing is meant to throw; what does anyway (running out of memory) still ends the program
// with an error report rather than an abort.
int guarded_program(int argc, char** argv) {
    try {
        return program(argc, argv);
    } catch (const std::bad_alloc&) {
        write_stderr("Error: out of memory\n");
    } catch (const std::exception& failure) {
        try {
            return report(duskloom::Error("unexpected failure", {failure.what()}));
        } catch (...) {
            write_stderr("Error: unexpected failure\n");
        }
    } catch (...) {
        write_stderr("Error: unexpected failure\n");
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // The program started as a shader check by itself (see check/child.hpp).
    if (const auto status = duskloom::check::run_if_asked())
        return *status;
    const int status = guarded_program(argc, argv);
    // Work still running on a thread of its own (a compile when the program ends early) is not
    // waited for. The libraries it runs in must not be torn down under it, so the process ends
    // without the static destructors.
    if (duskloom::running_background_tasks() > 0) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
