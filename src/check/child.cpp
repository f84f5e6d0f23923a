#include "check/child.hpp"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <ranges>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "check/record.hpp"
#include "check/shader_check.hpp"
#include "compiler/code_size.hpp"
#include "compiler/shader_program.hpp"
#include "files/read.hpp"
#include "gpu/gpu_context.hpp"
#include "renderer/pipeline.hpp"
#include "shader/load.hpp"
#include "shader/shader.hpp"

namespace duskloom::check {

std::string channel_layout(const shader::Interface& interface) {
    std::string text;
    for (const auto type : interface.channel_types)
        text.push_back(type == shader::ChannelType::Cube     ? 'c'
                       : type == shader::ChannelType::Volume ? 'v'
                                                             : 'p');
    if (interface.cube_face)
        text += "+face";
    return text;
}

void read_channel_layout(std::string_view text, shader::Interface& interface) {
    for (std::size_t channel = 0; channel < shader::max_channels && channel < text.size();
         ++channel)
        interface.channel_types[channel] = text[channel] == 'c'   ? shader::ChannelType::Cube
                                           : text[channel] == 'v' ? shader::ChannelType::Volume
                                                                  : shader::ChannelType::Picture;
    interface.cube_face = text.ends_with("+face");
}

namespace {

// CPU seconds after which the kernel ends a check whose program is gone (it watches the time
// itself; this only bounds a check left behind).
constexpr rlim_t cpu_seconds = 120;

// Whether the driver's compile of the program can be left to the program itself: GLSL whose
// SPIR-V is small for drivers. Such code gets through the GPU layer's translation and the
// driver's compile in a moment, as every ordinary shader does; building a pipeline here too
// would only delay the first frame. WGSL has not been through any compiler yet.
bool front_end_is_enough(const compiler::ShaderProgram& program) {
    const auto* spirv = std::get_if<compiler::ShaderProgram::Spirv>(&program.code);
    return spirv != nullptr && compiler::small_for_drivers(compiler::code_size(spirv->fragment));
}

// Everything the program does with new text before its first frame: adapting, compiling to
// SPIR-V (with the cache), and, unless the code is small, building a pipeline, which has the GPU
// layer translate the shader and the driver compile it.
Result<void> compile(shader::PreparedShader shader) {
    auto program = compiler::ShaderProgram::prepare(shader);
    if (!program)
        return std::unexpected(std::move(program.error()));
    if (!front_end_is_enough(*program)) {
        auto gpu = gpu::GpuContext::create();
        if (!gpu)
            return std::unexpected(std::move(gpu.error()));
        renderer::PipelineSet pipelines(std::move(*program));
        // The frame format that outputs almost always take.
        auto pipeline = pipelines.for_format(**gpu, WGPUTextureFormat_BGRA8Unorm);
        if (!pipeline)
            return std::unexpected(std::move(pipeline.error()));
    }
    mark_checked(shader);
    return {};
}

Result<void> check(std::string_view language, std::string file_name) {
    auto text = files::read_at_most(STDIN_FILENO, shader::max_file_size);
    if (!text)
        return std::unexpected(std::move(text.error()));
    const char* channels = std::getenv(channels_variable);
    const std::uint32_t channel_bits =
        channels != nullptr ? static_cast<std::uint32_t>(std::strtoul(channels, nullptr, 10)) : 0;
    const char* inputs = std::getenv(inputs_variable);
    if (language == "wgsl")
        return compile({shader::PreparedShader::Wgsl{
            .text = std::move(*text),
            .file_name = std::move(file_name),
            .channels = channel_bits,
            .shadertoy_inputs = inputs != nullptr && *inputs != '\0',
        }});
    shader::PreparedShader::Glsl glsl{.text = std::move(*text), .file_name = std::move(file_name)};
    glsl.interface.channels = channel_bits;
    if (const char* layout = std::getenv(layout_variable))
        read_channel_layout(layout, glsl.interface);
    if (inputs != nullptr) {
        for (const auto name : std::views::split(std::string_view(inputs), ',')) {
            const std::string_view wanted(name.begin(), name.end());
            for (const auto& input : shader::shadertoy_inputs)
                if (input.name == wanted)
                    glsl.interface.shadertoy_inputs.push_back(input);
        }
    }
    return compile({std::move(glsl)});
}

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const auto count = ::write(fd, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return;
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
}

// Whether two paths lead to the same file.
bool same_file(const char* a, const char* b) {
    struct stat first {};
    struct stat second {};
    return ::stat(a, &first) == 0 && ::stat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// Whether this process was started as a check by the program itself: its parent runs this same
// program, and made the socket pair that is this process's standard output. Anyone else's
// environment may hold the check's variables (left over, copied, or set on purpose), and they
// must change nothing.
bool started_by_program() {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(STDOUT_FILENO, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
        size != sizeof peer)
        return false;
    const pid_t parent = ::getppid();
    if (peer.pid != parent || peer.uid != ::getuid())
        return false;
    const std::string parent_program = "/proc/" + std::to_string(parent) + "/exe";
    return same_file(parent_program.c_str(), "/proc/self/exe");
}

void forget_check_variables() {
    for (const char* name :
         {mode_variable, name_variable, channels_variable, inputs_variable, layout_variable})
        ::unsetenv(name);
}

}  // namespace

std::optional<int> run_if_asked() {
    const char* mode = std::getenv(mode_variable);
    if (mode == nullptr)
        return std::nullopt;
    if (!started_by_program()) {
        forget_check_variables();
        return std::nullopt;
    }
    // A check outlives nothing: it ends with the program that started it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const rlimit cpu{cpu_seconds, cpu_seconds};
    ::setrlimit(RLIMIT_CPU, &cpu);
    const char* name = std::getenv(name_variable);
    try {
        const auto outcome = check(mode, name != nullptr ? name : "");
        write_all(STDOUT_FILENO, encode_outcome(outcome));
    } catch (const std::bad_alloc&) {
        std::_Exit(out_of_memory_status);
    }
    // The GPU objects are not torn down: the process ends here.
    std::_Exit(0);
}

}  // namespace duskloom::check
