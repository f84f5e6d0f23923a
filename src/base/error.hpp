// The program's error value: a message plus the chain of causes that led to it.
#pragma once

#include <exception>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace duskloom {

class Error {
  public:
    explicit Error(std::string message) : message_(std::move(message)) {}
    Error(std::string message, std::vector<std::string> causes)
        : message_(std::move(message)), causes_(std::move(causes)) {}

    const std::string& message() const { return message_; }
    // Outermost first: causes()[0] is the error this one wrapped.
    const std::vector<std::string>& causes() const { return causes_; }

    // A new error whose message is `context` and whose first cause is this error.
    Error context(std::string context) const&;
    Error context(std::string context) &&;

  private:
    std::string message_;
    std::vector<std::string> causes_;
};

template <class T = void>
using Result = std::expected<T, Error>;

// An unexpected Error from a {fmt} format string, for `return fail("...", ...);`.
template <class... Args>
std::unexpected<Error> fail(fmt::format_string<Args...> format, Args&&... args) {
    return std::unexpected(Error(fmt::format(format, std::forward<Args>(args)...)));
}

// The system's text for an errno value, e.g. "No such file or directory"; "unknown error" for 0
// (a call that failed without saying why).
std::string errno_text(int code);

// What an exception that escaped a library's call says, as an error: "out of memory" for
// std::bad_alloc, else "unexpected failure" caused by its what(). For the catch blocks around work
// that must not end the program (a background task, reading a file while the wallpaper runs).
Error failure_error(std::exception_ptr failure);

// The report printed when the program ends with an error:
// "Error: msg", then "Caused by:" and the causes, one per line.
std::string format_report(const Error& error);

}  // namespace duskloom
