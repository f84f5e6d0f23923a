/*
 * Builds, wraps and prints error values. context() puts a new message in front of the chain of
 * causes, errno_text() and failure_error() turn system codes and exceptions into text or errors,
 * and format_report() prints the message and its chain.
 */
#include "base/error.hpp"

#include <array>
#include <cstring>
#include <new>
#include <string_view>

namespace duskloom {

Error Error::context(std::string context) const& {
    return Error(*this).context(std::move(context));
}

// With message "b" and causes {"c"}, context("a") gives message "a" and causes {"b", "c"}; the
// strings are moved out of this error.
Error Error::context(std::string context) && {
    std::vector<std::string> chain;
    chain.reserve(causes_.size() + 1);
    chain.push_back(std::move(message_));
    for (auto& cause : causes_)
        chain.push_back(std::move(cause));
    return Error(std::move(context), std::move(chain));
}

std::string errno_text(int code) {
    if (code == 0)
        return "unknown error";
    std::array<char, 256> buffer{};
    // GNU strerror_r may return a static string instead of filling the buffer; unlike strerror
    // it is safe on any thread.
    return strerror_r(code, buffer.data(), buffer.size());
}

Error failure_error(std::exception_ptr failure) {
    try {
        // Rethrowing lets the catch clauses sort the exception by type; failure must not be null.
        std::rethrow_exception(std::move(failure));
    } catch (const std::bad_alloc&) {
        return Error("out of memory");
    } catch (const std::exception& thrown) {
        return Error("unexpected failure", {thrown.what()});
    } catch (...) {
        return Error("unexpected failure");
    }
}

namespace {

// Appends `text` with every line after the first indented by `indent` spaces.
void append_indented(std::string& out, std::string_view text, std::size_t indent) {
    for (std::size_t start = 0;;) {
        auto end = text.find('\n', start);
        // On the last line end is npos, and substr() cuts the huge count down to what is left.
        out.append(text.substr(start, end - start));
        if (end == std::string_view::npos)
            break;
        out.push_back('\n');
        start = end + 1;
        out.append(indent, ' ');
    }
}

}  // namespace

std::string format_report(const Error& error) {
    std::string out = "Error: ";
    append_indented(out, error.message(), 0);
    out.push_back('\n');
    const auto& causes = error.causes();
    if (causes.empty())
        return out;
    out.append("\nCaused by:\n");
    if (causes.size() == 1) {
        out.append(4, ' ');
        append_indented(out, causes.front(), 4);
        out.push_back('\n');
        return out;
    }
    for (std::size_t i = 0; i < causes.size(); ++i) {
        // Five columns for the number and two for the colon and space make 7, the indent of the
        // lines that follow.
        out.append(fmt::format("{:>5}: ", i));
        append_indented(out, causes[i], 7);
        out.push_back('\n');
    }
    return out;
}

}  // namespace duskloom
