// The GLSL this library writes itself, compiled by the program's own compiler.
#include <gtest/gtest.h>

#include <string>

#include "compiler/glsl_compiler.hpp"
#include "project/project.hpp"
#include "project/uniform.hpp"

namespace duskloom::project {
namespace {

// Builds one fragment shader from the key helpers and eight generated constants and compiles it,
// so text that merely looks like GLSL fails here.
TEST(GeneratedGlsl, KeyboardHelpersAndUniformConstantsCompile) {
    std::string constants;
    // The entries mix braces, brackets and constructors, a range, a trailing comment, an octal
    // `010`, and `fill`, which has no value yet must still be declared because main reads it.
    for (const char* arguments :
         {" float speed = 2", " int count = -3 in {-5, 5}", " vec2 offset = {0.5, -1}",
          " vec3 grey = 0.5", " color3 tint = [1, 0.5, 0.25] // picked", " color4 fill",
          " ivec2 cells = ivec2(8, 010)", " vec4 v = vec4(1e-3, 2.5e+2f, .5, 1.)"}) {
        auto constant = uniform_constant(arguments);
        // Stops the test on a failed parse, because the next line dereferences the result.
        ASSERT_TRUE(constant.has_value()) << arguments << ": " << constant.error().message();
        constants += *constant + "\n";
    }
    // GLSL wants #version first and names declared before use, so the sampler, the helpers and the
    // constants precede main.
    const std::string source =
        "#version 450\n"
        "layout(set = 0, binding = 1) uniform sampler2D iKeyboard;\n"
        "layout(location = 0) out vec4 out_color;\n" +
        std::string(keyboard_helpers()) + constants +
        R"(void main() {
    bool any = isKeyDown(Key_A) || isKeyPressed(Key_Space) || isKeyToggled(Key_LeftArrow) ||
               isKeyReleased(Key_F12) || isKeyDown(Key_CloseBraket) || isKeyDown(Key_Numpad9);
    out_color = vec4(any ? speed : float(count), offset + grey.xy + tint.xy + fill.xy,
                     float(cells.x + cells.y) + v.w);
}
)";
    auto compiled = compiler::compile_glsl(source, compiler::Stage::Fragment);
    EXPECT_TRUE(compiled.has_value()) << compiled.error().message();
}

// Compares text instead of compiling, as a wrong number would still compile.
TEST(GeneratedGlsl, KeyCodesAreJavaScriptKeyCodes) {
    const std::string helpers(keyboard_helpers());
    struct Case {
        const char* name;
        int code;
    };
    const Case cases[] = {
        {"Backspace", 8},
        {"Tab", 9},
        {"Enter", 13},
        {"Shift", 16},
        {"Ctrl", 17},
        {"Alt", 18},
        {"Escape", 27},
        {"Space", 32},
        {"PageUp", 33},
        {"Home", 36},
        {"LeftArrow", 37},
        {"UpArrow", 38},
        {"RightArrow", 39},
        {"DownArrow", 40},
        {"Delete", 46},
        {"0", 48},
        {"9", 57},
        {"A", 65},
        {"W", 87},
        {"Z", 90},
        {"Numpad0", 96},
        {"Numpad9", 105},
        {"F1", 112},
        {"F12", 123},
        {"SemiColon", 186},
        {"Comma", 188},
        {"Period", 190},
        {"OpenBracket", 219},
        {"SingleQuote", 222},
    };
    for (const Case& c : cases) {
        // The ` = ` ends the name and the `;` ends the number, so the line for `Key_F12` cannot
        // satisfy `Key_F1`, nor code 90 satisfy code 9.
        const std::string line = fmt::format("const int Key_{} = {};\n", c.name, c.code);
        EXPECT_NE(helpers.find(line), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace duskloom::project
