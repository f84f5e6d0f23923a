#include "compiler/shader_program.hpp"

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "compiler/glsl_compiler.hpp"
#include "compiler/spirv_reads.hpp"
#include "log/log.hpp"
#include "shader/shader.hpp"

namespace duskloom::renderer {
namespace {

namespace fs = std::filesystem;

// Every record of this program at debug level, so that the tests can see what the cache says.
const bool logging_installed = [] {
    ::setenv("DUSKLOOM_LOG", "debug", 1);
    ::setenv("DUSKLOOM_LOG_STYLE", "never", 1);
    log::init();
    return true;
}();

// A fresh, empty cache folder for one test, removed afterwards.
class FreshCache : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "duskloom-program-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        const char* previous = std::getenv("XDG_CACHE_HOME");
        previous_ = previous ? std::optional<std::string>(previous) : std::nullopt;
        ::setenv("XDG_CACHE_HOME", root_.c_str(), 1);
    }
    void TearDown() override {
        if (previous_)
            ::setenv("XDG_CACHE_HOME", previous_->c_str(), 1);
        else
            ::unsetenv("XDG_CACHE_HOME");
        fs::remove_all(root_);
    }

    fs::path root_;
    std::optional<std::string> previous_;
};

shader::PreparedShader glsl(std::string_view file_text) {
    auto prepared = shader::prepare_glsl(file_text, "test.frag");
    EXPECT_TRUE(prepared.has_value()) << prepared.error().message();
    return {prepared.value_or(shader::PreparedShader::Glsl{})};
}

// A start with the shader in the cache takes words and facts from there, and they are those
// that compiling and reading the SPIR-V give.
TEST_F(FreshCache, AWarmStartHasTheFactsOfACompile) {
    struct Case {
        const char* text;
        ShaderFacts facts;
    };
    const Case cases[] = {
        {"uniform vec2 resolution;\n"
         "void main() { gl_FragColor = vec4(gl_FragCoord.xy / resolution, 0.0, 1.0); }\n",
         {.animated = false,
          .shadertoy_inputs = false,
          .loose_uniforms_size = 0,
          .may_discard = false}},
        {"uniform float time;\nvoid main() { if (time > 1.0) discard;\n"
         "gl_FragColor = vec4(sin(time)); }\n",
         {.animated = true,
          .shadertoy_inputs = false,
          .loose_uniforms_size = 0,
          .may_discard = true}},
        {"void mainImage(out vec4 c, in vec2 f) { c = vec4(f / iResolution.xy, 0.0, 1.0); }\n",
         {.animated = false,
          .shadertoy_inputs = true,
          .loose_uniforms_size = 0,
          .may_discard = false}},
        {"void mainImage(out vec4 c, in vec2 f) { c = vec4(iMouse.x, float(iFrame), 0.0, 1.0); }\n",
         {.animated = true,
          .shadertoy_inputs = true,
          .loose_uniforms_size = 0,
          .may_discard = false}},
        {"uniform float speed;\nuniform vec3 tint;\n"
         "void main() { gl_FragColor = vec4(tint, speed); }\n",
         {.animated = false,
          .shadertoy_inputs = false,
          .loose_uniforms_size = 32,
          .may_discard = false}},
        // Declared, never read: no block to bind.
        {"uniform float speed;\nvoid main() { gl_FragColor = vec4(1.0); }\n",
         {.animated = false,
          .shadertoy_inputs = false,
          .loose_uniforms_size = 0,
          .may_discard = false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto shader = glsl(c.text);
        auto cold = ShaderProgram::prepare(shader);
        testing::internal::CaptureStderr();
        auto warm = ShaderProgram::prepare(shader);
        const std::string log = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(cold.has_value()) << format_report(cold.error());
        ASSERT_TRUE(warm.has_value()) << format_report(warm.error());
        EXPECT_EQ(static_cast<const ShaderFacts&>(*cold), c.facts);
        EXPECT_EQ(static_cast<const ShaderFacts&>(*warm), c.facts);
        const auto& cold_code = std::get<ShaderProgram::Spirv>(cold->code);
        const auto& warm_code = std::get<ShaderProgram::Spirv>(warm->code);
        EXPECT_EQ(warm_code.vertex, cold_code.vertex);
        EXPECT_EQ(warm_code.fragment, cold_code.fragment);
        // The size of the loose uniforms' block comes from the compiler: the SPIR-V reads that
        // block exactly when it has one.
        EXPECT_EQ(block_reads(cold_code.fragment, 0, loose_uniforms_binding).reads_anything(),
                  c.facts.loose_uniforms_size > 0);
        // The second start read both stages from the cache and stored nothing.
        std::size_t from_cache = 0;
        for (auto at = log.find("words from"); at != std::string::npos;
             at = log.find("words from", at + 1))
            ++from_cache;
        EXPECT_EQ(from_cache, 2u) << log;
        EXPECT_EQ(log.find("stored"), std::string::npos) << log;
    }
}

}  // namespace
}  // namespace duskloom::renderer
