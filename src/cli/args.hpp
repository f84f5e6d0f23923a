// The program's command line: its definition and the parse into Args.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "cli/command.hpp"
#include "version.hpp"

namespace duskloom::cli {

inline constexpr std::string_view command_name = "duskloom";
inline constexpr std::string_view command_version = version;

struct Args {
    std::string output;                 // output name as typed, or "all" / "*"
    std::filesystem::path shader_file;  // any bytes
    std::uint32_t fps = 0;              // 0 = follow the compositor's frame callbacks
    std::string layer;                  // as typed; see wayland::parse_layer
};

// What to do instead of running: print `text` to `stream` and exit with `status`.
using EarlyExit = Exit;

// The command definition: arguments, options, defaults and help texts.
const Command& command_definition();

// Parses the process arguments; `argv[0]` is the path the program was started by.
std::expected<Args, EarlyExit> parse_args(std::span<const std::string> argv);

}  // namespace duskloom::cli
