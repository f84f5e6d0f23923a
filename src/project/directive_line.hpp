// Recognising the Shader Toy editor extension's directives, one line of GLSL at a time.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace duskloom::project {

enum class DirectiveKind {
    Channel,        // #iChannelN "path"
    ChannelOption,  // #iChannelN::Option "value"
    Include,        // #include "path"
    Uniform,        // #iUniform type name = value ...
    Keyboard,       // #iKeyboard
    StrictCompatibility,
    FirstPersonControls,
    Vertex,  // #iVertex "path"
};

struct Directive {
    DirectiveKind kind;
    // Channel and ChannelOption: the N of #iChannelN.
    std::size_t channel = 0;
    // ChannelOption: the option's name as written ("MinFilter").
    std::string option = {};
    // The quoted text, unescaped (Channel, ChannelOption, Include, Vertex), or everything after
    // the keyword (Uniform).
    std::string argument = {};
    // What follows the directive on its line, as written (white space, a comment), for the
    // text to keep. Empty for Uniform, whose argument runs to the end of the line.
    std::string rest = {};
};

// Whether a line starts inside a block comment, carried from one line to the next.
struct CommentState {
    bool in_block = false;
};

// The directive that `line` (one line, no line feed) holds, or nothing for any other line,
// including a directive inside a comment or a preprocessor directive of GLSL's own. A directive
// is a "#" that is the first thing on its line outside comments, then a keyword. `state` is
// updated for the next line. Fails, with a message that names no place, for a directive that
// cannot be read (a missing or unterminated string, an #iChannel number above 9).
Result<std::optional<Directive>> read_directive(std::string_view line, CommentState& state);

}  // namespace duskloom::project
