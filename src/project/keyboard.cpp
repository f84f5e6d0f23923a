// What #iKeyboard gives a pass: key constants and functions that read the keyboard texture.
// Its rows: 0 the keys held down, 1 those pressed this frame, 2 those toggled, 3 those released
// this frame (a texture of three rows, Shadertoy's, has no row 3).

#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "project/project.hpp"

namespace duskloom::project {

namespace {

// Names and JavaScript key codes, the names as the editor extension's shaders spell them
// (Key_CloseBraket and Key_RightWindows included), with Key_Space besides.
std::vector<std::pair<std::string, int>> key_codes() {
    std::vector<std::pair<std::string, int>> keys{
        {"Backspace", 8},      {"Tab", 9},
        {"Enter", 13},         {"Shift", 16},
        {"Ctrl", 17},          {"Alt", 18},
        {"Pause", 19},         {"Caps", 20},
        {"Escape", 27},        {"Space", 32},
        {"PageUp", 33},        {"PageDown", 34},
        {"End", 35},           {"Home", 36},
        {"LeftArrow", 37},     {"UpArrow", 38},
        {"RightArrow", 39},    {"DownArrow", 40},
        {"Insert", 45},        {"Delete", 46},
        {"LeftWindow", 91},    {"RightWindows", 92},
        {"Select", 93},        {"NumpadMultiply", 106},
        {"NumpadAdd", 107},    {"NumpadSubtract", 109},
        {"NumpadPeriod", 110}, {"NumpadDivide", 111},
        {"NumLock", 144},      {"ScrollLock", 145},
        {"SemiColon", 186},    {"Equal", 187},
        {"Comma", 188},        {"Dash", 189},
        {"Period", 190},       {"ForwardSlash", 191},
        {"GraveAccent", 192},  {"OpenBracket", 219},
        {"BackSlash", 220},    {"CloseBraket", 221},
        {"SingleQuote", 222},
    };
    for (int digit = 0; digit <= 9; ++digit) {
        keys.emplace_back(fmt::format("{}", digit), 48 + digit);
        keys.emplace_back(fmt::format("Numpad{}", digit), 96 + digit);
    }
    for (char letter = 'A'; letter <= 'Z'; ++letter)
        keys.emplace_back(std::string(1, letter), 65 + (letter - 'A'));
    for (int f = 1; f <= 12; ++f)
        keys.emplace_back(fmt::format("F{}", f), 111 + f);
    return keys;
}

std::string make_helpers() {
    std::string text;
    for (const auto& [name, code] : key_codes())
        text += fmt::format("const int Key_{} = {};\n", name, code);
    text +=
        "bool duskloom_key_state(int key, int row) {\n"
        "    ivec2 size = textureSize(iKeyboard, 0);\n"
        "    if (key < 0 || key >= size.x || row >= size.y)\n"
        "        return false;\n"
        "    return texelFetch(iKeyboard, ivec2(key, row), 0).x > 0.0;\n"
        "}\n"
        "bool isKeyDown(int key) { return duskloom_key_state(key, 0); }\n"
        "bool isKeyPressed(int key) { return duskloom_key_state(key, 1); }\n"
        "bool isKeyToggled(int key) { return duskloom_key_state(key, 2); }\n"
        "bool isKeyReleased(int key) { return duskloom_key_state(key, 3); }\n";
    return text;
}

}  // namespace

std::string_view keyboard_helpers() {
    static const std::string helpers = make_helpers();
    return helpers;
}

}  // namespace duskloom::project
