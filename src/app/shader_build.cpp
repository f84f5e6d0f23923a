#include "app/shader_build.hpp"

#include <poll.h>

#include <chrono>
#include <utility>

#include "log/log.hpp"

namespace duskloom::app {

namespace {

// Often enough to stop a runaway compile within a few megabytes of its limit.
constexpr std::chrono::milliseconds limits_every{100};

Result<Programs> compile_all(const Shaders& shaders) {
    Programs programs;
    for (const auto& shader : shaders) {
        auto program = compiler::ShaderProgram::prepare(*shader);
        if (!program)
            return std::unexpected(std::move(program.error()));
        programs.push_back(std::move(*program));
    }
    return programs;
}

}  // namespace

ShaderBuild::ShaderBuild(loop::FdLoop& fds, Shaders shaders)
    : fds_(fds), shaders_(std::move(shaders)) {
    for (const auto& shader : shaders_)
        if (!check::checked_before(*shader))
            to_check_.push_back(shader);
    start_next_check();
}

ShaderBuild::~ShaderBuild() {
    stop_watching_check();
    if (compiling_)
        fds_.remove(compile_.ready_fd());
}

void ShaderBuild::start_next_check() {
    while (!to_check_.empty()) {
        auto shader = to_check_.front();
        to_check_.erase(to_check_.begin());
        auto started =
            check::ShaderCheck::start(*shader, check::check_limits(check::machine_memory()));
        if (!started) {
            // Without a process of its own the program compiles the text itself, as before
            // checks were made.
            log::warn(log::wayland, "cannot check the shader in a process of its own: {}",
                      started.error().message());
            to_check_.clear();
            break;
        }
        check_ = std::move(*started);
        if (!limits_) {
            auto timer = loop::Timer::create();
            if (timer)
                limits_.emplace(std::move(*timer));
        }
        fds_.add(check_->fd(), POLLIN, [this](short) { check_ready(); });
        if (limits_) {
            limits_->arm_in(limits_every);
            fds_.add(limits_->fd(), POLLIN, [this](short) {
                limits_->acknowledge();
                if (!check_)
                    return;
                check_->enforce_limits();
                if (check_->finished())
                    check_ready();
                else
                    limits_->arm_in(limits_every);
            });
        }
        return;
    }
    start_compile();
}

void ShaderBuild::check_ready() {
    if (!check_)
        return;
    check_->read();
    if (!check_->finished())
        return;
    auto outcome = check_->outcome();
    stop_watching_check();
    if (!outcome) {
        result_.emplace(std::unexpected(std::move(outcome.error())));
        return;
    }
    start_next_check();
}

void ShaderBuild::stop_watching_check() {
    if (check_) {
        fds_.remove(check_->fd());
        check_.reset();
    }
    if (limits_) {
        fds_.remove(limits_->fd());
        limits_->disarm();
    }
}

void ShaderBuild::start_compile() {
    compile_ = Background<Result<Programs>>(
        [shaders = shaders_]() -> Result<Programs> { return compile_all(shaders); });
    compiling_ = true;
    fds_.add(compile_.ready_fd(), POLLIN, [this](short) { compile_ready(); });
}

void ShaderBuild::compile_ready() {
    if (!compiling_ || !compile_.ready())
        return;
    compiling_ = false;
    fds_.remove(compile_.ready_fd());
    result_.emplace(compile_.get());
}

Result<Programs> ShaderBuild::take() {
    auto result = std::move(*result_);
    result_.reset();
    return result;
}

}  // namespace duskloom::app
