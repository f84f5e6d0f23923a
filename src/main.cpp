// The program's entry point: logger, command line, layer, shader, then the Wayland client.
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/args.hpp"
#include "cli/layer_name.hpp"
#include "error.hpp"
#include "log/log.hpp"
#include "shader/shader.hpp"
#include "wayland/layer.hpp"
#include "wayland/run.hpp"

namespace {

void write_all(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

// Everything after the command line; the first error ends the program.
duskloom::Result<> start(duskloom::Args args) {
    auto layer = duskloom::cli::parse_layer(args.layer);
    if (!layer)
        return std::unexpected(std::move(layer.error()));
    auto shader = duskloom::shader::load(args.shader_file);
    if (!shader)
        return std::unexpected(std::move(shader.error()));

    return duskloom::wayland::run(std::move(args.output), std::move(*shader), args.fps, *layer);
}

}  // namespace

int main(int argc, char** argv) {
    duskloom::log::init();

    std::vector<std::string> arguments;
    arguments.reserve(argc > 0 ? static_cast<std::size_t>(argc) : 0);
    for (int i = 0; i < argc; ++i)
        arguments.emplace_back(argv[i]);

    auto args = duskloom::parse_args(arguments);
    if (!args) {
        const auto& exit = args.error();
        write_all(exit.stream == duskloom::EarlyExit::Stream::Stdout ? stdout : stderr, exit.text);
        return exit.status;
    }

    auto result = start(std::move(*args));
    if (!result) {
        write_all(stderr, duskloom::format_report(result.error()));
        return 1;
    }
    return 0;
}
