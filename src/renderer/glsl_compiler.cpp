#include "renderer/glsl_compiler.hpp"

#include <charconv>
#include <climits>
#include <optional>
#include <string>

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

namespace duskloom::renderer {
namespace {

// glslang keeps process-wide tables, most of them built-in symbol tables that the first compile
// after InitializeProcess() builds for every stage: the slow part of compiling (about 0.2 s)
// and about 13 MiB. They stay until release_glsl_tables() or the end of the process.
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

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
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
    auto source_lines = split_lines(source);
    std::vector<bool> quoted(source_lines.size(), false);
    std::string out;
    for (auto line : split_lines(log)) {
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

Result<std::vector<std::uint32_t>> compile_glsl(std::string_view source, Stage stage) {
    if (source.size() > static_cast<std::size_t>(INT_MAX))
        return fail("the {} shader is too large to compile", stage_name(stage));
    glslang_process().acquire();

    const EShLanguage language = stage == Stage::Vertex ? EShLangVertex : EShLangFragment;
    const auto messages = static_cast<EShMessages>(EShMsgSpvRules | EShMsgVulkanRules);

    glslang::TShader shader(language);
    const char* text = source.data();
    const int length = static_cast<int>(source.size());
    shader.setStringsWithLengths(&text, &length, 1);
    shader.setEntryPoint("main");
    shader.setEnvInput(glslang::EShSourceGlsl, language, glslang::EShClientVulkan, 100);
    shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);

    if (!shader.parse(GetDefaultResources(), 450, false, messages))
        return fail("failed to compile the {} shader:\n{}", stage_name(stage),
                    annotate_log(shader.getInfoLog(), source));

    glslang::TProgram program;
    program.addShader(&shader);
    if (!program.link(messages))
        return fail("failed to link the {} shader:\n{}", stage_name(stage),
                    annotate_log(program.getInfoLog(), source));

    std::vector<std::uint32_t> spirv;
    spv::SpvBuildLogger logger;
    glslang::SpvOptions options;
    glslang::GlslangToSpv(*program.getIntermediate(language), spirv, &logger, &options);
    if (spirv.empty())
        return fail("failed to generate SPIR-V for the {} shader:\n{}", stage_name(stage),
                    logger.getAllMessages());
    return spirv;
}

}  // namespace duskloom::renderer
