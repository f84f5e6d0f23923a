// The program in its check mode: a child process that compiles shader text once, as the program
// would, and says whether it got through (see shader_check.hpp). The mode is chosen through the
// environment, so that the command line stays the user's alone.
#pragma once

#include <optional>

namespace duskloom::check {

// "glsl" or "wgsl": the language of the text on standard input.
inline constexpr const char* mode_variable = "DUSKLOOM_SHADER_CHECK";
// The shader file's name, for messages.
inline constexpr const char* name_variable = "DUSKLOOM_SHADER_CHECK_NAME";
// The exit status of a check that ran out of memory.
inline constexpr int out_of_memory_status = 3;

// Runs the check when the environment asks for it and returns its exit status; nothing
// otherwise. First thing in main.
std::optional<int> run_if_asked();

}  // namespace duskloom::check
