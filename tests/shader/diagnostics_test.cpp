#include <gtest/gtest.h>

#include <string>

#include "shader/diagnostics.hpp"
#include "shader/shader.hpp"

namespace duskloom::shader {
namespace {

// A shader of five adapted lines: two generated, then the file's lines 3 and 1 (as a rewrite
// may order them), then one more generated line.
PreparedShader::Glsl shader() {
    return PreparedShader::Glsl{
        .text = "#version 450\nvec4 c;\nfloat x = y;\nfloat z = w;\n    return c;\n",
        .file_name = "shaders/sky.frag",
        .source = "float z = w; // first\r\n\r\nfloat x = y;\r\n",
        .lines = {0, 0, 3, 1, 0},
    };
}

TEST(UserTermsLog, NamesTheUsersLinesAndQuotesThem) {
    const std::string log =
        "WARNING: 0:2: '' : some warning \n"
        "ERROR: 0:3: 'y' : undeclared identifier\n"
        "ERROR: 0:3: '' : compilation terminated\n"
        "ERROR: 0:4: 'w' : undeclared identifier\n"
        "ERROR: 0:5: 'c' : something about the return\n"
        "ERROR: 0:9: 'q' : past the end\n"
        "ERROR: Linking fragment stage: Missing entry point\n"
        "ERROR: 4 compilation errors.  No code generated.\n"
        "\n"
        "some other line\n";
    EXPECT_EQ(user_terms_log(log, shader()),
              "shaders/sky.frag: generated code: warning: '' : some warning\n"
              "  generated | vec4 c;\n"
              "shaders/sky.frag:3: error: 'y' : undeclared identifier\n"
              "  3 | float x = y;\n"
              "shaders/sky.frag:3: error: '' : compilation terminated\n"
              "shaders/sky.frag:1: error: 'w' : undeclared identifier\n"
              "  1 | float z = w; // first\n"
              "shaders/sky.frag: generated code: error: 'c' : something about the return\n"
              "  generated |     return c;\n"
              "shaders/sky.frag: error: 'q' : past the end\n"
              "shaders/sky.frag: error: Linking fragment stage: Missing entry point\n"
              "some other line");
    EXPECT_EQ(user_terms_log("", shader()), "");
}

// The lines the compiler's log adds of its own and the generated lines it names are quoted
// like the file's own: escaped and cut.
TEST(UserTermsLog, QuotesEveryLineEscapedAndCut) {
    const std::string long_text(1000, 'z');
    auto glsl = shader();
    glsl.text = "#version 450\nvec4 c\x1b[2J;\nfloat x = y;\nfloat z = w;\n" + long_text + "\n";
    const std::string log =
        "ERROR: 0:2: '\x1b' : unexpected token\n"
        "ERROR: 0:5: '" +
        long_text + "' : too long\n" + "note \x07" + long_text + "\n";
    EXPECT_EQ(user_terms_log(log, glsl),
              "shaders/sky.frag: generated code: error: '\\x1b' : unexpected token\n"
              "  generated | vec4 c\\x1b[2J;\n"
              "shaders/sky.frag: generated code: error: '" +
                  long_text.substr(0, 198) + "\u2026\n  generated | " + long_text.substr(0, 199) +
                  "\u2026\nnote \\x07" + long_text.substr(0, 190) + "\u2026");
}

// The GPU layer's words about WGSL name the user's file, line and column; a line of the
// completion is named as generated code; words that are not the parser's stay as they are.
TEST(WgslUserTerms, NamesTheFileAndTheLinesBeforeTheCompletion) {
    const std::string text = std::string("fn shader_main() {\n  bad;\n}\n\n") +
                             std::string(wgsl_completion_mark) + "\nfn main() { worse; }\n";
    const std::string message =
        "Error while parsing WGSL: :2:3 error: unresolved value 'bad'\n"
        "  bad;\n"
        "  ^^^\n"
        "\n"
        ":6:13 error: unresolved value 'worse'\n"
        "fn main() { worse; }\n"
        "\n"
        " - While calling [Device \"duskloom\"].CreateShaderModule([ShaderModuleDescriptor "
        "\"\"fragment shader (wgsl)\"\"]).\n";
    EXPECT_EQ(wgsl_user_terms(message, "toy.wgsl", text),
              "toy.wgsl:2:3: error: unresolved value 'bad'\n"
              "  bad;\n"
              "  ^^^\n"
              "\n"
              "toy.wgsl: generated code: error: unresolved value 'worse'\n"
              "fn main() { worse; }");
    // Without the mark every line is the file's.
    EXPECT_EQ(wgsl_user_terms(":6:13 warning: x\n", "own.wgsl", "fn main() {}"),
              "own.wgsl:6:13: warning: x");
    const std::string other = "Entry point \"main\" doesn't exist.\n - While calling x";
    EXPECT_EQ(wgsl_user_terms(other, "own.wgsl", "fn main() {}"), other);
}

}  // namespace
}  // namespace duskloom::shader
