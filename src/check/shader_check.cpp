#include "check/shader_check.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/sysinfo.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <string_view>
#include <variant>
#include <vector>

#include <fmt/ranges.h>

#include "check/child.hpp"
#include "check/record.hpp"
#include "compiler/spirv_cache.hpp"
#include "log/log.hpp"

extern char** environ;

namespace duskloom::check {
namespace {

constexpr std::uint64_t mebibyte = 1024 * 1024;

// The text a check compiles, as the language sees it, and the name it goes by.
struct CheckedText {
    std::string_view language;
    std::string_view text;
    std::string_view file_name;
    // What the text declares for the program to provide.
    std::uint32_t channels = 0;
    std::vector<std::string_view> inputs;
    std::string layout = {};
};

CheckedText checked_text(const shader::PreparedShader& shader) {
    if (const auto* wgsl = std::get_if<shader::PreparedShader::Wgsl>(&shader.value))
        return {"wgsl", wgsl->text, wgsl->file_name, wgsl->channels,
                wgsl->shadertoy_inputs ? std::vector<std::string_view>{"block"}
                                       : std::vector<std::string_view>{}};
    const auto& glsl = std::get<shader::PreparedShader::Glsl>(shader.value);
    std::vector<std::string_view> inputs;
    for (const auto& input : glsl.interface.shadertoy_inputs)
        inputs.push_back(input.name);
    return {"glsl",
            glsl.text,
            glsl.file_name,
            glsl.interface.channels,
            std::move(inputs),
            channel_layout(glsl.interface)};
}

std::optional<std::filesystem::path> marker_path(const shader::PreparedShader& shader) {
    const auto dir = compiler::spirv_cache::cache_dir();
    if (!dir)
        return std::nullopt;
    const auto text = checked_text(shader);
    const auto key = compiler::spirv_cache::cache_key(
        text.text, compiler::Stage::Fragment,
        fmt::format("checked {}, {}", text.language, compiler::spirv_cache::compiler_version()));
    return *dir / (key + ".checked");
}

// The child's resident memory in bytes, or 0 when it cannot be read.
std::uint64_t resident_bytes(pid_t pid) {
    std::ifstream statm(fmt::format("/proc/{}/statm", pid));
    std::uint64_t size = 0;
    std::uint64_t resident = 0;
    if (!(statm >> size >> resident))
        return 0;
    return resident * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

// A memory file holding `text`, read from its start.
Result<UniqueFd> text_file(std::string_view text) {
    UniqueFd file(memfd_create("duskloom-shader", MFD_CLOEXEC));
    if (file.get() < 0)
        return fail("{}", errno_text(errno));
    for (std::size_t written = 0; written < text.size();) {
        const auto count = ::write(file.get(), text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return fail("{}", errno_text(errno));
        written += static_cast<std::size_t>(count);
    }
    if (::lseek(file.get(), 0, SEEK_SET) != 0)
        return fail("{}", errno_text(errno));
    return file;
}

// The program's environment with the check mode's variables set.
std::vector<std::string> child_environment(const CheckedText& text) {
    std::vector<std::string> variables;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view variable(*entry);
        const bool ours = std::ranges::any_of(
            std::array{mode_variable, name_variable, channels_variable, inputs_variable,
                       layout_variable},
            [&](const char* name) { return variable.starts_with(fmt::format("{}=", name)); });
        if (ours)
            continue;
        variables.emplace_back(variable);
    }
    variables.push_back(fmt::format("{}={}", mode_variable, text.language));
    variables.push_back(fmt::format("{}={}", name_variable, text.file_name));
    variables.push_back(fmt::format("{}={}", channels_variable, text.channels));
    variables.push_back(fmt::format("{}={}", inputs_variable, fmt::join(text.inputs, ",")));
    if (!text.layout.empty())
        variables.push_back(fmt::format("{}={}", layout_variable, text.layout));
    return variables;
}

std::string signal_text(int number) {
    const char* name = sigdescr_np(number);
    return name != nullptr ? fmt::format("signal {} ({})", number, name)
                           : fmt::format("signal {}", number);
}

}  // namespace

CheckLimits check_limits(std::uint64_t machine_memory) {
    const std::uint64_t two_gib = 2048 * mebibyte;
    return CheckLimits{
        .time = std::chrono::seconds(30),
        .memory_bytes = machine_memory == 0 ? two_gib : std::min(two_gib, machine_memory / 2),
    };
}

std::uint64_t machine_memory() {
    struct sysinfo info {};
    if (sysinfo(&info) != 0)
        return 0;
    return static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
}

bool checked_before(const shader::PreparedShader& shader) {
    const auto path = marker_path(shader);
    std::error_code error;
    return path && std::filesystem::is_regular_file(*path, error);
}

void mark_checked(const shader::PreparedShader& shader) {
    const auto path = marker_path(shader);
    if (!path)
        return;
    std::error_code error;
    std::filesystem::create_directories(path->parent_path(), error);
    std::ofstream marker(*path);
    if (!marker)
        log::debug(log::renderer, "cannot remember the checked shader in {}", path->native());
}

Result<std::unique_ptr<ShaderCheck>> ShaderCheck::start(const shader::PreparedShader& shader,
                                                        CheckLimits limits) {
    const CheckedText text = checked_text(shader);
    // The text as the program compiles it: for GLSL, adapted.
    auto input = text_file(text.text);
    if (!input)
        return std::unexpected(std::move(input.error()).context("cannot hand the shader over"));
    // A socket pair rather than a pipe: the check knows by its peer that the program started it.
    int output[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, output) != 0)
        return fail("cannot start the shader check: {}", errno_text(errno));
    UniqueFd read_end(output[0]);
    UniqueFd write_end(output[1]);
    // Only the program's end waits for nothing: the check writes its record whole.
    if (::fcntl(read_end.get(), F_SETFL, O_NONBLOCK) != 0)
        return fail("cannot start the shader check: {}", errno_text(errno));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input->get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDOUT_FILENO);
    // What a crashing compiler prints is not the user's to read: the program says what happened.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The program's own signal handling is not the check's: a stop or a broken pipe ends it.
    // The pause signals, which reach every process of the program (`pkill -x`, `systemctl kill`),
    // stay blocked: a pause does not end a check.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    sigaddset(&blocked, SIGUSR2);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int number : {SIGTERM, SIGINT, SIGPIPE, SIGHUP})
        sigaddset(&defaults, number);
    posix_spawnattr_setsigmask(&attributes, &blocked);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const auto variables = child_environment(text);
    std::vector<char*> environment;
    for (const auto& variable : variables)
        environment.push_back(const_cast<char*>(variable.c_str()));
    environment.push_back(nullptr);
    char program_name[] = "duskloom";
    char* arguments[] = {program_name, nullptr};

    auto check = std::make_unique<ShaderCheck>();
    const int spawned = posix_spawn(&check->pid_, "/proc/self/exe", &actions, &attributes,
                                    arguments, environment.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0)
        return fail("cannot start the shader check: {}", errno_text(spawned));
    check->output_ = std::move(read_end);
    check->file_name_ = std::string(text.file_name);
    check->limits_ = limits;
    check->started_ = std::chrono::steady_clock::now();
    return check;
}

ShaderCheck::~ShaderCheck() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        reap();
    }
}

void ShaderCheck::read() {
    if (finished())
        return;
    char buffer[4096];
    for (;;) {
        const auto count = ::read(output_.get(), buffer, sizeof buffer);
        if (count > 0) {
            said_.append(buffer, static_cast<std::size_t>(count));
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && errno == EAGAIN)
            return;
        break;
    }
    // The child has closed its end: it has gone, or is going.
    reap();
}

void ShaderCheck::reap() {
    int status = 0;
    pid_t waited;
    do {
        waited = ::waitpid(pid_, &status, 0);
    } while (waited < 0 && errno == EINTR);
    pid_ = -1;
    if (finished())
        return;
    const auto said = decode_outcome(said_);
    if (waited > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 && said) {
        if (!*said)
            log::debug(log::renderer, "the check of {} found an error", file_name_);
        finish_with({});
        return;
    }
    if (waited > 0 && WIFEXITED(status) && WEXITSTATUS(status) == out_of_memory_status) {
        finish_with(std::unexpected(
            Error(fmt::format("the shader {} needs too much memory to compile", file_name_),
                  {fmt::format("more than {} MiB", limits_.memory_bytes / mebibyte)})));
        return;
    }
    const std::string how = waited <= 0 ? std::string("it could not be waited for")
                            : WIFSIGNALED(status)
                                ? signal_text(WTERMSIG(status))
                                : fmt::format("it ended with status {}", WEXITSTATUS(status));
    finish_with(std::unexpected(
        Error(fmt::format("the shader compiler crashed on {}", file_name_), {how})));
}

void ShaderCheck::enforce_limits() {
    if (finished() || pid_ <= 0)
        return;
    if (std::chrono::steady_clock::now() - started_ > limits_.time) {
        finish_with(std::unexpected(
            Error("the shader took too long to compile",
                  {fmt::format(
                      "no result within {} s",
                      std::chrono::duration_cast<std::chrono::seconds>(limits_.time).count())})));
        kill();
        return;
    }
    if (resident_bytes(pid_) > limits_.memory_bytes) {
        finish_with(std::unexpected(
            Error(fmt::format("the shader {} needs too much memory to compile", file_name_),
                  {fmt::format("more than {} MiB", limits_.memory_bytes / mebibyte)})));
        kill();
    }
}

void ShaderCheck::kill() {
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    if (!finished())
        finish_with(std::unexpected(Error("the shader check was stopped")));
    reap();
}

void ShaderCheck::finish_with(Result<void> outcome) {
    outcome_ = std::move(outcome);
}

}  // namespace duskloom::check
