#include "compiler/glsl_compiler.hpp"

#include <bit>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <string>

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GLSL.std.450.h>
#include <glslang/SPIRV/GlslangToSpv.h>

#include "compiler/spirv_instructions.hpp"
#include "shader/diagnostics.hpp"
#include "shader/text.hpp"

namespace duskloom::compiler {
namespace {

// glslang keeps process-wide tables, most of them built-in symbol tables that the first compile
// after InitializeProcess() builds for every stage: the slow part of compiling (about 0.1 s and
// 16 MiB for GLSL 440, see compile()). They stay until release_glsl_tables() or the end of the
// process.
class GlslangProcess {
  public:
    GlslangProcess() = default;
    GlslangProcess(const GlslangProcess&) = delete;
    GlslangProcess& operator=(const GlslangProcess&) = delete;
    ~GlslangProcess() { release(); }

    void acquire() {
        if (!active_)
            glslang::InitializeProcess();
        active_ = true;
    }
    void release() {
        if (active_)
            glslang::FinalizeProcess();
        active_ = false;
    }

  private:
    bool active_ = false;
};

GlslangProcess& glslang_process() {
    static GlslangProcess process;
    return process;
}

std::string_view stage_name(Stage stage) {
    return stage == Stage::Vertex ? "vertex" : "fragment";
}

// The line number in a log line such as "ERROR: 0:12: 'x' : undeclared identifier".
std::optional<std::size_t> error_line(std::string_view log_line) {
    constexpr std::string_view prefix = "ERROR: 0:";
    if (!log_line.starts_with(prefix))
        return std::nullopt;
    log_line.remove_prefix(prefix.size());
    std::size_t number = 0;
    auto [end, ec] = std::from_chars(log_line.data(), log_line.data() + log_line.size(), number);
    if (ec != std::errc{} || end == log_line.data() || end == log_line.data() + log_line.size() ||
        *end != ':')
        return std::nullopt;
    return number;
}

// The compiler's log, each error followed by the source line it names (each line quoted once).
std::string annotate_log(std::string_view log, std::string_view source) {
    auto source_lines = shader::text::split_lines(source);
    std::vector<bool> quoted(source_lines.size(), false);
    std::string out;
    for (auto line : shader::text::split_lines(log)) {
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        out.append(line);
        out.push_back('\n');
        auto number = error_line(line);
        if (number && *number >= 1 && *number <= source_lines.size() && !quoted[*number - 1]) {
            quoted[*number - 1] = true;
            out += fmt::format("  {} | {}\n", *number, source_lines[*number - 1]);
        }
    }
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

}  // namespace

void release_glsl_tables() {
    glslang_process().release();
}

namespace {

// smoothstep through functions of our own, whose edges are never constants. Declared ahead of
// the shader's text, so its line numbers stay.
constexpr const char* smoothstep_wrappers =
    "float duskloom_smoothstep(float a, float b, float x) { return smoothstep(a, b, x); }\n"
    "vec2 duskloom_smoothstep(vec2 a, vec2 b, vec2 x) { return smoothstep(a, b, x); }\n"
    "vec3 duskloom_smoothstep(vec3 a, vec3 b, vec3 x) { return smoothstep(a, b, x); }\n"
    "vec4 duskloom_smoothstep(vec4 a, vec4 b, vec4 x) { return smoothstep(a, b, x); }\n"
    "vec2 duskloom_smoothstep(float a, float b, vec2 x) { return smoothstep(a, b, x); }\n"
    "vec3 duskloom_smoothstep(float a, float b, vec3 x) { return smoothstep(a, b, x); }\n"
    "vec4 duskloom_smoothstep(float a, float b, vec4 x) { return smoothstep(a, b, x); }\n"
    "#define smoothstep duskloom_smoothstep\n";

}  // namespace

std::size_t replace_non_finite_constants(std::vector<std::uint32_t>& spirv) {
    std::size_t replaced = 0;
    std::vector<bool> is_float32;  // by result id
    for (const auto [opcode, operands] : spirv::MutableInstructions(spirv)) {
        if (opcode == spv::OpTypeFloat && operands.size() >= 2 && operands[1] == 32) {
            // result, width
            if (operands[0] >= is_float32.size())
                is_float32.resize(operands[0] + 1, false);
            is_float32[operands[0]] = true;
        } else if (opcode == spv::OpConstant && operands.size() == 3 &&
                   operands[0] < is_float32.size() && is_float32[operands[0]]) {
            // type, result, value
            const float value = std::bit_cast<float>(operands[2]);
            if (!std::isfinite(value)) {
                const float finite = std::isnan(value) ? 0.0f
                                     : value > 0.0f    ? std::numeric_limits<float>::max()
                                                       : std::numeric_limits<float>::lowest();
                operands[2] = std::bit_cast<std::uint32_t>(finite);
                ++replaced;
            }
        }
    }
    return replaced;
}

bool has_constant_equal_smoothstep_edges(const std::vector<std::uint32_t>& spirv) {
    // A key per constant value: the id of a scalar constant (equal scalars share one id), or
    // the type and the keys of the parts of a vector built from constants.
    std::map<std::uint32_t, std::vector<std::uint32_t>> constants;
    std::uint32_t glsl_std_450 = 0;
    for (const auto [opcode, operands] : spirv::Instructions(spirv)) {
        if (opcode == spv::OpExtInstImport && operands.size() >= 2) {
            // result, name
            const auto* name = reinterpret_cast<const char*>(&operands[1]);
            if (std::string_view(name, strnlen(name, (operands.size() - 1) * 4)) == "GLSL.std.450")
                glsl_std_450 = operands[0];
        } else if (opcode == spv::OpConstant && operands.size() >= 2) {
            // type, result, value
            constants[operands[1]] = {operands[1]};
        } else if ((opcode == spv::OpConstantComposite || opcode == spv::OpCompositeConstruct) &&
                   operands.size() >= 2) {
            // type, result, parts
            std::vector<std::uint32_t> key = {operands[0]};
            bool constant = true;
            for (std::size_t part = 2; part < operands.size() && constant; ++part) {
                auto found = constants.find(operands[part]);
                constant = found != constants.end();
                if (constant) {
                    key.push_back(static_cast<std::uint32_t>(found->second.size()));
                    key.insert(key.end(), found->second.begin(), found->second.end());
                }
            }
            if (constant)
                constants[operands[1]] = std::move(key);
        } else if (opcode == spv::OpExtInst && operands.size() == 7 &&
                   operands[2] == glsl_std_450 && operands[3] == GLSLstd450SmoothStep) {
            // type, result, set, instruction, low edge, high edge, x
            auto low = constants.find(operands[4]);
            auto high = constants.find(operands[5]);
            if (low != constants.end() && high != constants.end() && low->second == high->second)
                return true;
        }
    }
    return false;
}

namespace {

// The name glslang gives the block of loose uniforms.
constexpr const char* loose_uniforms_block = "LooseUniforms";

constexpr std::string_view version_450_line = "#version 450\n";
constexpr std::string_view version_440_line = "#version 440\n";
constexpr std::uint32_t written_version = 450;

enum class Step { Compile, Link, Generate };

std::string_view step_name(Step step) {
    switch (step) {
        case Step::Compile:
            return "compile";
        case Step::Link:
            return "link";
        case Step::Generate:
            return "generate SPIR-V for";
    }
    return "compile";
}

// What one run of the compiler gives: SPIR-V, or the step that failed and its log.
struct Compilation {
    std::vector<std::uint32_t> spirv;
    std::uint32_t loose_uniforms_size = 0;
    std::optional<Step> failed;
    std::string log;
};

Compilation run_compiler(std::string_view source, Stage stage, bool size_loose_uniforms,
                         const char* preamble = nullptr) {
    glslang_process().acquire();

    const EShLanguage language = stage == Stage::Vertex ? EShLangVertex : EShLangFragment;
    const auto messages = static_cast<EShMessages>(EShMsgSpvRules | EShMsgVulkanRules);

    glslang::TShader shader(language);
    const char* text = source.data();
    const int length = static_cast<int>(source.size());
    shader.setStringsWithLengths(&text, &length, 1);
    shader.setEntryPoint("main");
    if (preamble)
        shader.setPreamble(preamble);
    shader.setEnvInput(glslang::EShSourceGlsl, language, glslang::EShClientVulkan, 100);
    shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    // Loose uniforms are gathered in every stage: glslang builds its tables once per set of
    // rules, and the fragment shader needs these.
    shader.setEnvInputVulkanRulesRelaxed();
    shader.setGlobalUniformBlockName(loose_uniforms_block);
    shader.setGlobalUniformSet(0);
    shader.setGlobalUniformBinding(loose_uniforms_binding);

    Compilation result;
    if (!shader.parse(GetDefaultResources(), written_version, false, messages)) {
        result.failed = Step::Compile;
        result.log = shader.getInfoLog();
        return result;
    }

    glslang::TProgram program;
    program.addShader(&shader);
    if (!program.link(messages)) {
        result.failed = Step::Link;
        result.log = program.getInfoLog();
        return result;
    }

    if (size_loose_uniforms && program.buildReflection()) {
        for (int i = 0; i < program.getNumUniformBlocks(); ++i) {
            const auto& block = program.getUniformBlock(i);
            // A uniform buffer binding holds whole 16-byte units.
            if (block.name == loose_uniforms_block && block.size > 0)
                result.loose_uniforms_size = (static_cast<std::uint32_t>(block.size) + 15u) & ~15u;
        }
    }

    spv::SpvBuildLogger logger;
    glslang::SpvOptions options;
    glslang::GlslangToSpv(*program.getIntermediate(language), result.spirv, &logger, &options);
    if (result.spirv.empty()) {
        result.failed = Step::Generate;
        result.log = logger.getAllMessages();
    }
    return result;
}

// The version a compile as GLSL 440 leaves in the module's OpSource, set back to the one the
// shader was written for.
void record_written_version(std::vector<std::uint32_t>& spirv) {
    for (const auto [opcode, operands] : spirv::MutableInstructions(spirv)) {
        if (opcode == spv::OpSource && operands.size() >= 2) {  // language, version
            operands[1] = written_version;
            return;
        }
    }
}

// glslang builds its built-in symbol tables, on the first compile of a process, for every stage
// the shader's version has: for 450 that includes the ray-tracing, mesh and task stages, twice
// the time and memory (about 0.22 s and 29 MiB against 0.11 s and 16 MiB). GLSL 450 only adds
// built-in functions and variables to 440; what 440 accepts means the same in both, save the
// value of __VERSION__ and the version recorded in the module. So a shader written as 450 is
// compiled as 440 first, and as written when it names __VERSION__ or when that compile fails,
// which also makes the log of a failure the one of 450.
Compilation compile(std::string_view source, Stage stage, bool size_loose_uniforms,
                    const char* preamble = nullptr) {
    if (source.starts_with(version_450_line) && !source.contains("__VERSION__")) {
        std::string lean(source);
        lean.replace(0, version_440_line.size(), version_440_line);
        auto result = run_compiler(lean, stage, size_loose_uniforms, preamble);
        if (!result.failed) {
            record_written_version(result.spirv);
            return result;
        }
    }
    return run_compiler(source, stage, size_loose_uniforms, preamble);
}

}  // namespace

Result<std::vector<std::uint32_t>> compile_glsl(std::string_view source, Stage stage) {
    if (source.size() > static_cast<std::size_t>(INT_MAX))
        return fail("the {} shader is too large to compile", stage_name(stage));
    auto result = compile(source, stage, false);
    if (result.failed == Step::Generate)
        return fail("failed to generate SPIR-V for the {} shader:\n{}", stage_name(stage),
                    result.log);
    if (result.failed)
        return fail("failed to {} the {} shader:\n{}", step_name(*result.failed), stage_name(stage),
                    annotate_log(result.log, source));
    return std::move(result.spirv);
}

Result<CompiledGlsl> compile_fragment(const shader::PreparedShader::Glsl& shader) {
    if (shader.text.size() > static_cast<std::size_t>(INT_MAX))
        return fail("the fragment shader is too large to compile");
    auto result = compile(shader.text, Stage::Fragment, true);
    // The GPU layer evaluates smoothstep on constant edges and refuses equal ones, which GLSL
    // leaves to the implementation: compile such a shader once more with edges it cannot fold.
    if (!result.failed && has_constant_equal_smoothstep_edges(result.spirv)) {
        auto wrapped = compile(shader.text, Stage::Fragment, true, smoothstep_wrappers);
        if (!wrapped.failed)
            result = std::move(wrapped);
    }
    if (result.failed == Step::Generate)
        return fail("failed to generate SPIR-V for the fragment shader:\n{}", result.log);
    if (result.failed)
        return fail("failed to {} the fragment shader:\n{}", step_name(*result.failed),
                    shader::user_terms_log(result.log, shader));
    replace_non_finite_constants(result.spirv);
    return CompiledGlsl{std::move(result.spirv), result.loose_uniforms_size};
}

}  // namespace duskloom::compiler
