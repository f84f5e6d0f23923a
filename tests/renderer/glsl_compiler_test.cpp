#include "compiler/glsl_compiler.hpp"

#include <bit>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "compiler/spirv_instructions.hpp"
#include "shader/shader.hpp"
#include "shader/shadertoy_inputs.hpp"

namespace duskloom::compiler {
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
}  // namespace duskloom::compiler

namespace duskloom::compiler {
namespace {

// The few SPIR-V facts the tests look at: names, member names and offsets, bindings.
struct SpirvFacts {
    std::map<std::uint32_t, std::string> names;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::string> member_names;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> member_offsets;
    std::map<std::uint32_t, std::uint32_t> array_strides;
    std::map<std::uint32_t, std::uint32_t> bindings;
    std::vector<float> float_constants;
    std::uint32_t source_version = 0;  // of OpSource

    // Member name → offset of the struct called `name`.
    std::map<std::string, std::uint32_t> offsets(std::string_view name) const {
        std::map<std::string, std::uint32_t> out;
        for (const auto& [id, n] : names) {
            if (n != name)
                continue;
            for (const auto& [key, member] : member_names) {
                if (key.first == id)
                    out[member] = member_offsets.at(key);
            }
        }
        return out;
    }
    bool has_binding(std::uint32_t binding) const {
        for (const auto& [id, b] : bindings) {
            if (b == binding)
                return true;
        }
        return false;
    }
};

std::string spirv_string(const std::uint32_t* words, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count * 4; ++i) {
        char c = static_cast<char>((words[i / 4] >> (8 * (i % 4))) & 0xffu);
        if (c == '\0')
            break;
        out.push_back(c);
    }
    return out;
}

SpirvFacts spirv_facts(const std::vector<std::uint32_t>& spirv) {
    SpirvFacts facts;
    std::set<std::uint32_t> float_types;
    for (const auto [op, w] : spirv::Instructions(spirv)) {
        if (op == spv::OpSource && w.size() >= 2)
            facts.source_version = w[1];
        else if (op == spv::OpName && !w.empty())
            facts.names[w[0]] = spirv_string(w.data() + 1, w.size() - 1);
        else if (op == spv::OpMemberName && w.size() >= 2)
            facts.member_names[{w[0], w[1]}] = spirv_string(w.data() + 2, w.size() - 2);
        else if (op == spv::OpMemberDecorate && w.size() >= 4 && w[2] == spv::DecorationOffset)
            facts.member_offsets[{w[0], w[1]}] = w[3];
        else if (op == spv::OpDecorate && w.size() >= 3 && w[1] == spv::DecorationBinding)
            facts.bindings[w[0]] = w[2];
        else if (op == spv::OpDecorate && w.size() >= 3 && w[1] == spv::DecorationArrayStride)
            facts.array_strides[w[0]] = w[2];
        else if (op == spv::OpTypeFloat && w.size() >= 2 && w[1] == 32)
            float_types.insert(w[0]);
        else if (op == spv::OpConstant && w.size() == 3 && float_types.contains(w[0]))
            facts.float_constants.push_back(std::bit_cast<float>(w[2]));
    }
    return facts;
}

shader::PreparedShader::Glsl prepared(std::string_view text, std::string name = "test.frag") {
    auto glsl = shader::prepare_glsl(text, std::move(name));
    EXPECT_TRUE(glsl.has_value()) << glsl.error().message();
    return glsl.value_or(shader::PreparedShader::Glsl{});
}

TEST(CompileFragment, PlacesTheShadertoyInputsAtTheirOffsets) {
    // Every input read, so every member is declared; glslang must lay them out as we fill them.
    auto glsl = prepared(R"(
void mainImage(out vec4 c, in vec2 p) {
    c = vec4(iResolution.x + iTime + iMouse.x + iDate.x + iTimeDelta + iFrameRate
             + float(iFrame) + iSampleRate + iChannelTime[3] + iChannelResolution[3].x
             + iGlobalTime + iMouseButton.y);
}
)");
    ASSERT_EQ(glsl.interface.shadertoy_inputs,
              std::vector(shader::shadertoy_inputs.begin(), shader::shadertoy_inputs.end()));
    auto compiled = compile_fragment(glsl);
    ASSERT_TRUE(compiled.has_value()) << compiled.error().message();
    const auto facts = spirv_facts(compiled->spirv);
    std::map<std::string, std::uint32_t> expected;
    for (const auto& input : shader::shadertoy_inputs)
        expected[std::string(input.name)] = input.offset;
    EXPECT_EQ(facts.offsets("ShadertoyInputs"), expected);
    EXPECT_TRUE(facts.has_binding(shader::shadertoy_inputs_binding));
    std::vector<std::uint32_t> strides;
    for (const auto& [id, stride] : facts.array_strides)
        strides.push_back(stride);
    EXPECT_EQ(strides, (std::vector<std::uint32_t>{16, 16}));
    EXPECT_EQ(compiled->loose_uniforms_size, 0u);
}

TEST(CompileFragment, GathersLooseUniformsIntoOneBlock) {
    struct Case {
        std::string_view text;
        std::uint32_t size;
    };
    const Case cases[] = {
        {"uniform float speed;\nvoid main() { gl_FragColor = vec4(speed); }", 16},
        {"uniform float speed;\nuniform vec2 touch;\nuniform vec3 tint;\n"
         "void main() { gl_FragColor = vec4(tint, speed + touch.x); }",
         32},
        // Declared but never read: the entry point does not use the block.
        {"uniform float speed;\nvoid main() { gl_FragColor = vec4(1.0); }", 0},
        {"void main() { gl_FragColor = vec4(time); }", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto compiled = compile_fragment(prepared(c.text));
        ASSERT_TRUE(compiled.has_value()) << compiled.error().message();
        EXPECT_EQ(compiled->loose_uniforms_size, c.size);
        if (c.size > 0) {
            EXPECT_TRUE(spirv_facts(compiled->spirv).has_binding(loose_uniforms_binding));
        }
    }
}

TEST(CompileFragment, CompilesEachRuleOfTheAdaptation) {
    const std::string_view cases[] = {
        // Plain style with the program's uniforms and GL_ES leftovers.
        "#ifdef GL_ES\nprecision mediump float;\n#endif\nuniform float time;\n"
        "uniform vec2 resolution;\nvoid main() { gl_FragColor = vec4(gl_FragCoord.xy / "
        "resolution, sin(time), 1.0); }\n",
        // Entry style, one line, a parameter list with nested parentheses.
        "void mainImage(out vec4 c, in vec2 f) { c = vec4(f / iResolution.xy, 0.0, 1.0); }\n",
        "void mainImage(out vec4 c, in vec2 f) { c = vec4(f.x); } // (sic)\n",
        // Code on the last line before its brace, and bare returns.
        "void mainImage(out vec4 c, vec2 f) {\n if (f.x < 10.0) return;\n c = vec4(1); }\n",
        // glslsandbox with its wrapper, surface inputs and a texture nobody reads.
        "uniform sampler2D backbuffer;\nvarying vec2 surfacePosition;\nuniform vec2 surfaceSize;\n"
        "void main() { gl_FragColor = vec4(surfacePosition / surfaceSize, 0.0, 1.0); }\n",
        "float iTime;\nvoid mainImage(out vec4 c, in vec2 f) { c = vec4(sin(iTime)); }\n"
        "void main(void) { iTime = time; mainImage(gl_FragColor, gl_FragCoord.xy); }\n",
        // Shadertoy declarations pasted into the file.
        "uniform vec3 iResolution;\nuniform float iTime;\nuniform vec4 iMouse;\n"
        "void mainImage(out vec4 c, in vec2 f) { c = vec4(f / iResolution.xy, iTime, 1.0); }\n",
        // Forward declarations, and a "}" in a comment before a return.
        "float hash(vec2 p);\nvoid mainImage(out vec4 c, in vec2 f) { c = vec4(hash(f)); }\n"
        "float hash(vec2 p) {\n  /* { } } */\n  return fract(sin(dot(p, vec2(12.9, 78.2))));\n}\n",
        // Globals and functions named like the program's uniforms.
        "float time;\nvec2 resolution;\nvoid mainImage(out vec4 c, in vec2 f) {\n"
        " time = iTime; resolution = iResolution.xy; c = vec4(f / resolution, time, 1.0);\n}\n",
        "float mouse(vec2 p) { return p.x; }\nvoid main() { gl_FragColor = "
        "vec4(mouse(gl_FragCoord.xy)); }\n",
        // GLSL ES names: reserved words, built-ins of its own, a version, an idle varying.
        "#version 100\nvarying vec2 vUv;\nfloat sample(float x) { return x; }\n"
        "mat2 inverse(mat2 m) { return m; }\nfloat smooth(float a) { return a; }\n"
        "void main() { gl_FragColor = vec4(sample(smooth(time)) * inverse(mat2(1.0))[0], 0, 1); "
        "}\n",
    };
    for (auto text : cases) {
        SCOPED_TRACE(text);
        auto compiled = compile_fragment(prepared(text));
        EXPECT_TRUE(compiled.has_value()) << compiled.error().message();
    }
}

TEST(CompileFragment, CompilesGalleryStyleShaders) {
    const std::string_view files[] = {
        "shadertoy_raymarch.frag", "shadertoy_clock.frag",     "shadertoy_golfed.frag",
        "glslsandbox_plain.frag",  "glslsandbox_wrapper.frag",
    };
    for (auto file : files) {
        SCOPED_TRACE(file);
        auto loaded = shader::load(std::filesystem::path(DUSKLOOM_TEST_SHADERS) / file);
        ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
        const auto& glsl = std::get<shader::PreparedShader::Glsl>(loaded->value);
        EXPECT_EQ(glsl.interface.shadertoy_inputs.empty(), !file.starts_with("shadertoy"));
        auto compiled = compile_fragment(glsl);
        ASSERT_TRUE(compiled.has_value()) << compiled.error().message();
        EXPECT_EQ(compiled->loose_uniforms_size, file == "glslsandbox_plain.frag" ? 16u : 0u);
    }
}

TEST(CompileFragment, LeavesNoConstantThatIsNotFinite) {
    // The compiler folds these into NaN and infinities, which the GPU layer cannot take.
    auto compiled = compile_fragment(
        prepared("float halfpi = asin(1.6);\nconst float big = 1.0 / 0.0;\n"
                 "void main() { gl_FragColor = vec4(halfpi, big, -big, log(-1.0)); }\n"));
    ASSERT_TRUE(compiled.has_value()) << compiled.error().message();
    const auto constants = spirv_facts(compiled->spirv).float_constants;
    ASSERT_FALSE(constants.empty());
    for (float value : constants)
        EXPECT_TRUE(std::isfinite(value)) << value;
    EXPECT_NE(std::find(constants.begin(), constants.end(), std::numeric_limits<float>::max()),
              constants.end());
}

TEST(ReplaceNonFiniteConstants, TouchesOnlyThirtyTwoBitFloatConstants) {
    const auto nan = std::bit_cast<std::uint32_t>(std::numeric_limits<float>::quiet_NaN());
    const auto inf = std::bit_cast<std::uint32_t>(std::numeric_limits<float>::infinity());
    std::vector<std::uint32_t> spirv = {
        0x07230203,
        0x00010000,
        0,
        20,
        0,
        (3u << 16) | 22,
        1,
        32,  // %1 = OpTypeFloat 32
        (3u << 16) | 22,
        2,
        16,  // %2 = OpTypeFloat 16
        (4u << 16) | 21,
        3,
        32,
        1,  // %3 = OpTypeInt 32 1
        (4u << 16) | 43,
        1,
        4,
        nan,  // %4 = OpConstant %1 NaN
        (4u << 16) | 43,
        1,
        5,
        inf,  // %5 = OpConstant %1 +inf
        (4u << 16) | 43,
        1,
        6,
        inf | 0x80000000u,  // -inf
        (4u << 16) | 43,
        3,
        7,
        nan,  // an integer with the same bits
        (4u << 16) | 43,
        2,
        8,
        inf,  // a 16-bit float
    };
    auto expected = spirv;
    expected[18] = 0;
    expected[22] = std::bit_cast<std::uint32_t>(std::numeric_limits<float>::max());
    expected[26] = std::bit_cast<std::uint32_t>(std::numeric_limits<float>::lowest());
    EXPECT_EQ(replace_non_finite_constants(spirv), 3u);
    EXPECT_EQ(spirv, expected);
}

TEST(CompileFragment, KeepsSmoothstepEdgesFromBeingEqualConstants) {
    struct Case {
        std::string_view text;
        bool wrapped;
    };
    const Case cases[] = {
        {"void main() { gl_FragColor = vec4(smoothstep(0.5, 0.5, gl_FragCoord.x)); }\n", true},
        {"#define E .01\nvoid main() { gl_FragColor = vec4(smoothstep(E, E, gl_FragCoord.xy), 0, "
         "1); }\n",
         true},
        {"void main() { gl_FragColor = vec4(smoothstep(0.0, 1.0, gl_FragCoord.x)); }\n", false},
        {"void main() { float a = time; gl_FragColor = vec4(smoothstep(a, a, 1.0)); }\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto compiled = compile_fragment(prepared(c.text));
        ASSERT_TRUE(compiled.has_value()) << compiled.error().message();
        EXPECT_FALSE(has_constant_equal_smoothstep_edges(compiled->spirv));
        bool wrapped = false;
        for (const auto& [id, name] : spirv_facts(compiled->spirv).names)
            wrapped = wrapped || name.starts_with("duskloom_smoothstep");
        EXPECT_EQ(wrapped, c.wrapped);
    }
    // Errors still name the file's own lines.
    auto broken =
        compile_fragment(prepared("float a = smoothstep(1.0, 1.0, 0.5);\nfloat b = c;\n"));
    ASSERT_FALSE(broken.has_value());
    EXPECT_NE(broken.error().message().find("test.frag:2: error: 'c' : undeclared identifier"),
              std::string::npos)
        << broken.error().message();
}

TEST(CompileFragment, ReportsErrorsInTheUsersOwnLines) {
    auto glsl = prepared(
        "#ifdef GL_ES\n"
        "precision highp float;\n"
        "#endif\n"
        "void mainImage(out vec4 fragColor, in vec2 fragCoord)\n"
        "{\n"
        "    vec2 uv = fragCoord / iResolution.xy;\n"
        "    fragColor = vec4(uv, undeclared_thing_x7, 1.0);\n"
        "}\n",
        "shaders/broken.frag");
    auto compiled = compile_fragment(glsl);
    ASSERT_FALSE(compiled.has_value());
    EXPECT_EQ(compiled.error().message(),
              "failed to compile the fragment shader:\n"
              "shaders/broken.frag:7: error: 'undeclared_thing_x7' : undeclared identifier\n"
              "  7 |     fragColor = vec4(uv, undeclared_thing_x7, 1.0);\n"
              "shaders/broken.frag:7: error: '' : compilation terminated");
}

TEST(CompileFragment, ReportsErrorsInTheUsersOwnLinesOfAnEntryFunctionCalledAsWritten) {
    struct Case {
        std::string_view text;
        std::string_view message;
    };
    const Case cases[] = {
        {"#define Main void mainImage(out vec4 Q, in vec2 U) {\n"
         "const mat2 m = transpose(mat2(1.0));\n"
         "Main\n"
         "    Q = vec4(m[0], missing_x7, 1.0);\n"
         "}\n",
         "test.frag:4: error: 'missing_x7' : undeclared identifier\n"
         "  4 |     Q = vec4(m[0], missing_x7, 1.0);\n"
         "test.frag:4: error: '' : compilation terminated"},
        {"void mainImage(out vec4 c, vec2 f\n"
         "#if 1\n"
         "){ c = vec4(1, 0, 0, 1);\n"
         "#else\n"
         "){ c = vec4(0, 1, 0, 1);\n"
         "#endif\n"
         "    c.g = missing_x8;\n"
         "}\n",
         "test.frag:7: error: 'missing_x8' : undeclared identifier\n"
         "  7 |     c.g = missing_x8;\n"
         "test.frag:7: error: '' : compilation terminated"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto compiled = compile_fragment(prepared(c.text));
        ASSERT_FALSE(compiled.has_value());
        EXPECT_EQ(compiled.error().message(),
                  "failed to compile the fragment shader:\n" + std::string(c.message));
    }
}

// A hostile file cannot flood the terminal or steer it: the quoted lines and the compiler's words
// about them are cut to a line's worth, and their control bytes are shown escaped.
TEST(CompileFragment, QuotesAHostileLineEscapedAndCut) {
    using namespace std::string_literals;
    std::string long_sum;
    for (int i = 0; i < 350'000; ++i)
        long_sum += "1.0 + ";
    const std::string long_name(2'000'000, 'a');
    struct Case {
        std::string line;
        std::string message;
    };
    const Case cases[] = {
        {"    gl_FragColor = vec4(" + long_sum + "bad, 0.0, 0.0, 1.0);",
         "test.frag:2: error: 'bad' : undeclared identifier\n"
         "  2 |     gl_FragColor = vec4(" +
             long_sum.substr(0, 175) +
             "\u2026\n"
             "test.frag:2: error: '' : compilation terminated"},
        {"    gl_FragColor = vec4(bad\x1b[2J\0\x01\xc2\x9b\x7f, 0.0, 0.0, 1.0);"s,
         "test.frag:2: error: '\\x1b' : unexpected token\n"
         "  2 |     gl_FragColor = vec4(bad\\x1b[2J\\x00\\x01\\xc2\\x9b\\x7f, 0.0, 0.0, 1.0);\n"
         "test.frag:2: error: 'bad' : undeclared identifier\n"
         "test.frag:2: error: '' : compilation terminated"},
        {"    gl_FragColor = vec4(" + long_name + ", 0.0, 0.0, 1.0);",
         "test.frag:2: error: '' : name too long\n"
         "  2 |     gl_FragColor = vec4(" +
             long_name.substr(0, 175) +
             "\u2026\n"
             "test.frag:2: error: '" +
             long_name.substr(0, 198) +
             "\u2026\n"
             "test.frag:2: error: '' : compilation terminated"},
    };
    for (const auto& c : cases) {
        auto compiled = compile_fragment(prepared("void main() {\n" + c.line + "\n}\n"));
        ASSERT_FALSE(compiled.has_value());
        EXPECT_EQ(compiled.error().message(),
                  "failed to compile the fragment shader:\n" + c.message);
    }
}

// Shaders are compiled as GLSL 440 where that gives the module of 450 (see compile()); what needs
// 450, or asks for its version, still gets it.
TEST(CompileFragment, GivesTheModuleOfGlsl450) {
    const std::string animated =
        "void mainImage(out vec4 c, in vec2 p) {\n"
        "    vec2 uv = p / iResolution.xy;\n"
        "    c = vec4(0.5 + 0.5 * sin(iTime + uv.xyx * vec3(3, 5, 7)), 1);\n"
        "}\n";
    auto lean = compile_fragment(prepared(animated));
    // Naming __VERSION__, even in a comment, makes the compile one of GLSL 450 as written.
    auto as_written = compile_fragment(prepared("// __VERSION__\n" + animated));
    ASSERT_TRUE(lean.has_value()) << lean.error().message();
    ASSERT_TRUE(as_written.has_value()) << as_written.error().message();
    EXPECT_EQ(lean->spirv, as_written->spirv);
    EXPECT_EQ(spirv_facts(lean->spirv).source_version, 450u);

    // Derivative control and integer mix are GLSL 450 only.
    auto needs_450 =
        compile_fragment(prepared("void main() {\n"
                                  "    float d = dFdxFine(v_uv.x) + fwidthCoarse(v_uv.y);\n"
                                  "    int i = mix(1, 2, d > 0.0);\n"
                                  "    gl_FragColor = vec4(d, float(i), 0, 1);\n"
                                  "}\n"));
    ASSERT_TRUE(needs_450.has_value()) << needs_450.error().message();

    auto version = compile_fragment(
        prepared("void main() { gl_FragColor = vec4(float(__VERSION__) / 1000.0); }\n"));
    ASSERT_TRUE(version.has_value()) << version.error().message();
    EXPECT_EQ(spirv_facts(version->spirv).float_constants, std::vector<float>{0.45f});
}

TEST(CompileFragment, NamesGeneratedCodeAsSuch) {
    // A macro of the user's breaks the generated main.
    auto compiled = compile_fragment(
        prepared("#define out_color oops\nvoid mainImage(out vec4 c) {\n c = vec4(1);\n}\n"));
    ASSERT_FALSE(compiled.has_value());
    const auto& message = compiled.error().message();
    EXPECT_NE(message.find("test.frag: generated code: error: "), std::string::npos) << message;
    EXPECT_NE(message.find("  generated | "), std::string::npos) << message;
}

}  // namespace
}  // namespace duskloom::compiler
