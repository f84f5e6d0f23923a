// The program in its check mode: a child process that compiles shader text once, as the program
// would, and says whether it got through (see shader_check.hpp). The mode is chosen through the
// environment, so that the command line stays the user's alone, and honoured only in a process
// the program started.
#pragma once

#include <string>
#include <string_view>

#include "shader/shader.hpp"

#include <optional>

namespace duskloom::check {

// "glsl" or "wgsl": the language of the text on standard input, which is the shader as the
// program compiles it (GLSL already adapted).
inline constexpr const char* mode_variable = "DUSKLOOM_SHADER_CHECK";
// The shader file's name, for messages.
inline constexpr const char* name_variable = "DUSKLOOM_SHADER_CHECK_NAME";
// What the text declares for the program to provide: the texture channels (a number, bit N for
// channel N) and the Shadertoy inputs (for GLSL their names, comma-separated; for WGSL anything
// but nothing for the whole block).
inline constexpr const char* channels_variable = "DUSKLOOM_SHADER_CHECK_CHANNELS";
inline constexpr const char* inputs_variable = "DUSKLOOM_SHADER_CHECK_INPUTS";
// How the GLSL text declares its channels and whether it is a cube pass's: channel_layout().
inline constexpr const char* layout_variable = "DUSKLOOM_SHADER_CHECK_LAYOUT";

// The channels' types as one letter each (p picture, c cube, v volume), then "+face" for a cube
// pass's shader; and back (anything else reads as pictures, no face).
std::string channel_layout(const shader::Interface& interface);
void read_channel_layout(std::string_view text, shader::Interface& interface);
// The exit status of a check that ran out of memory.
inline constexpr int out_of_memory_status = 3;

// Runs the check when the environment asks for it and the program itself started this process
// (its standard output is a socket whose other end is its parent's), and returns its exit status;
// nothing otherwise, with the check's variables taken out of the environment. First thing in
// main.
std::optional<int> run_if_asked();

}  // namespace duskloom::check
