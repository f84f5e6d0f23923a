#include "renderer/glsl_compiler.hpp"

#include <string>

#include <gtest/gtest.h>

namespace duskloom::renderer {
namespace {

constexpr std::uint32_t spirv_magic = 0x07230203;

TEST(CompileGlsl, ProducesSpirv10ForBothStages) {
    const std::string vertex = R"(#version 450
layout(location = 0) out vec2 v_uv;
void main() {
    v_uv = vec2(gl_VertexIndex, 0.0);
    gl_Position = vec4(0.0, 0.0, 0.0, 1.0);
}
)";
    const std::string fragment = R"(#version 450
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_color;
layout(set = 0, binding = 0) uniform Uniforms {
    float time;
    float _pad;
    vec2 resolution;
    vec2 mouse;
};
void main() { out_color = vec4(v_uv, time, 1.0); }
)";
    for (auto [source, stage] : {std::pair{vertex, Stage::Vertex}, {fragment, Stage::Fragment}}) {
        auto spirv = compile_glsl(source, stage);
        ASSERT_TRUE(spirv.has_value()) << spirv.error().message();
        ASSERT_GE(spirv->size(), 5u);
        EXPECT_EQ((*spirv)[0], spirv_magic);
        EXPECT_EQ((*spirv)[1], 0x00010000u);  // SPIR-V 1.0
    }
}

// The tables are built again by the next compile, which gives the same SPIR-V and the same
// errors; releasing when nothing is held does nothing.
TEST(CompileGlsl, CompilesTheSameAfterTheTablesAreReleased) {
    const std::string good = R"(#version 450
layout(location = 0) out vec4 out_color;
void main() { out_color = vec4(gl_FragCoord.xy, 0.0, 1.0); }
)";
    const std::string bad = "#version 450\nvoid main() { undefined_thing = 1; }\n";
    release_glsl_tables();
    auto first = compile_glsl(good, Stage::Fragment);
    auto first_error = compile_glsl(bad, Stage::Fragment);
    release_glsl_tables();
    release_glsl_tables();
    auto second = compile_glsl(good, Stage::Fragment);
    auto second_error = compile_glsl(bad, Stage::Fragment);
    ASSERT_TRUE(first.has_value()) << first.error().message();
    ASSERT_TRUE(second.has_value()) << second.error().message();
    EXPECT_EQ(*first, *second);
    ASSERT_FALSE(first_error.has_value());
    ASSERT_FALSE(second_error.has_value());
    EXPECT_EQ(first_error.error().message(), second_error.error().message());
}

TEST(CompileGlsl, ErrorQuotesTheOffendingLines) {
    const std::string source =
        "#version 450\n"
        "layout(location = 0) out vec4 out_color;\n"
        "void main() {\n"
        "    vec4 c = undefined_thing;\n"
        "    out_color = c;\n"
        "}\n";
    auto spirv = compile_glsl(source, Stage::Fragment);
    ASSERT_FALSE(spirv.has_value());
    const auto& message = spirv.error().message();
    EXPECT_NE(message.find("fragment shader"), std::string::npos) << message;
    EXPECT_NE(message.find("ERROR: 0:4: 'undefined_thing' : undeclared identifier"),
              std::string::npos)
        << message;
    EXPECT_NE(message.find("  4 |     vec4 c = undefined_thing;"), std::string::npos) << message;
}

TEST(CompileGlsl, EveryReportedLineIsQuotedOnce) {
    // The compiler reports the #error line and then stops at the next line;
    // CRLF line ends must not leak into the quotes.
    const std::string source =
        "#version 450\r\n"
        "#error first problem\r\n"
        "layout(location = 0) out vec4 out_color;\r\n"
        "void main() {\r\n"
        "    out_color = vec4(1.0);\r\n"
        "}";
    auto spirv = compile_glsl(source, Stage::Fragment);
    ASSERT_FALSE(spirv.has_value());
    const auto& message = spirv.error().message();
    EXPECT_NE(message.find("ERROR: 0:2: '#error' : first problem"), std::string::npos) << message;
    EXPECT_NE(message.find("  2 | #error first problem\n"), std::string::npos) << message;
    EXPECT_NE(message.find("  3 | layout(location = 0) out vec4 out_color;\n"), std::string::npos)
        << message;
    EXPECT_EQ(message.find("  1 |"), std::string::npos) << message;
    EXPECT_EQ(message.find("  4 |"), std::string::npos) << message;
    EXPECT_EQ(message.find('\r'), std::string::npos) << message;
}

TEST(CompileGlsl, ALineNamedTwiceIsQuotedOnce) {
    // "undeclared identifier" and "compilation terminated" both name line 2.
    auto spirv =
        compile_glsl("#version 450\nvoid main() { float a = nothing; }\n", Stage::Fragment);
    ASSERT_FALSE(spirv.has_value());
    const auto& message = spirv.error().message();
    const auto first = message.find("  2 | void main() { float a = nothing; }");
    ASSERT_NE(first, std::string::npos) << message;
    EXPECT_EQ(message.find("  2 |", first + 1), std::string::npos) << message;
}

TEST(CompileGlsl, MissingMainIsALinkError) {
    auto spirv = compile_glsl("#version 450\nvoid other() {}\n", Stage::Fragment);
    ASSERT_FALSE(spirv.has_value());
    EXPECT_NE(spirv.error().message().find("Missing entry point"), std::string::npos)
        << spirv.error().message();
}

TEST(CompileGlsl, SyntaxErrorAtTheLastLineWithoutNewline) {
    auto spirv = compile_glsl("#version 450\nvoid main() {\n    int x = ;", Stage::Vertex);
    ASSERT_FALSE(spirv.has_value());
    const auto& message = spirv.error().message();
    EXPECT_NE(message.find("vertex shader"), std::string::npos) << message;
    EXPECT_NE(message.find("  3 |     int x = ;"), std::string::npos) << message;
}

}  // namespace
}  // namespace duskloom::renderer
