/*
 * Turns the messages of two shader compilers into lines that name the user's own files. For GLSL,
 * each log line is trimmed, parsed and traced from the adapted text back to the source through the
 * line table of the prepared shader, and the line it points at is quoted below it. For WGSL, the
 * positions are kept and only split between the user's lines and those from the completion mark
 * on. The parsers return views into the text they are given, so that text must outlive their
 * results.
 */
#include "shader/diagnostics.hpp"

#include <charconv>
#include <limits>
#include <optional>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "shader/text.hpp"
#include "text/terminal.hpp"

namespace duskloom::shader {
namespace {

// One message of the log: "ERROR: 0:12: 'x' : undeclared identifier".
struct LogMessage {
    std::string_view severity;  // "error" or "warning"
    // Empty when the message carries no readable position; the message is then reported for the
    // file as a whole.
    std::optional<std::size_t> line;
    std::string_view text;
};

std::optional<LogMessage> parse_message(std::string_view log_line) {
    LogMessage message;
    if (log_line.starts_with("ERROR: ")) {
        message.severity = "error";
        log_line.remove_prefix(7);
    } else if (log_line.starts_with("WARNING: ")) {
        message.severity = "warning";
        log_line.remove_prefix(9);
    } else {
        return std::nullopt;
    }
    // Set before the position is read, so that each early return below still hands back the full
    // words after the severity.
    message.text = log_line;
    // "0:N: text": the string number (always 0, one string) and the line.
    if (!log_line.starts_with("0:"))
        return message;
    log_line.remove_prefix(2);
    std::size_t number = 0;
    auto [end, ec] = std::from_chars(log_line.data(), log_line.data() + log_line.size(), number);
    // A number that overflows sets ec, and a log line that ends right after the digits is caught
    // before end is read. With "0:12: 'x' : undeclared identifier", end stands on the colon after
    // 12, so line becomes 12 and text starts at 'x'.
    if (ec != std::errc{} || end == log_line.data() + log_line.size() || *end != ':')
        return message;
    log_line.remove_prefix(static_cast<std::size_t>(end - log_line.data()) + 1);
    while (log_line.starts_with(" "))
        log_line.remove_prefix(1);
    message.line = number;
    message.text = log_line;
    return message;
}

// "ERROR: 2 compilation errors.  No code generated."
bool is_summary(std::string_view log_line) {
    // The summary also starts with "ERROR: ", so it has to be tested before parse_message, which
    // would take it for a message. The match is on the end of the line, hence the trimming first.
    return log_line.starts_with("ERROR: ") && log_line.ends_with(" No code generated.");
}

std::string_view trim_end(std::string_view line) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
        line.remove_suffix(1);
    return line;
}

// One message of the GPU layer's WGSL parser: ":12:5 error: unresolved value 'x'".
struct WgslMessage {
    std::size_t line = 0;
    std::size_t column = 0;
    std::string_view severity;
    std::string_view text;
};

// Takes the digits at the front of text and leaves the view just after them. On failure, which
// includes a sign, a blank or an overflow, text stays as it was.
std::optional<std::size_t> take_number(std::string_view& text) {
    std::size_t number = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (ec != std::errc{})
        return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return number;
}

// Both numbers, the blank and a known severity followed by ": " are required; anything else gives
// nothing and the caller copies the line through.
std::optional<WgslMessage> parse_wgsl_message(std::string_view line) {
    constexpr std::string_view parsing = "Error while parsing WGSL: ";
    if (line.starts_with(parsing))
        line.remove_prefix(parsing.size());
    if (!line.starts_with(":"))
        return std::nullopt;
    line.remove_prefix(1);
    WgslMessage message;
    const auto number = take_number(line);
    if (!number || !line.starts_with(":"))
        return std::nullopt;
    line.remove_prefix(1);
    const auto column = take_number(line);
    if (!column || !line.starts_with(" "))
        return std::nullopt;
    line.remove_prefix(1);
    for (std::string_view severity : {"error", "warning", "note"}) {
        if (line.starts_with(severity) && line.substr(severity.size()).starts_with(": ")) {
            message = {*number, *column, severity, line.substr(severity.size() + 2)};
            return message;
        }
    }
    return std::nullopt;
}

}  // namespace

std::string wgsl_user_terms(std::string_view message, std::string_view file_name,
                            std::string_view text) {
    const auto mark = text.rfind(wgsl_completion_mark);
    const std::size_t own_lines = mark == std::string_view::npos
                                      ? std::numeric_limits<std::size_t>::max()
                                      : text::count_line_feeds(text.substr(0, mark));
    std::vector<std::string_view> lines = text::split_lines(message);
    bool rewritten = false;
    std::string out;
    for (auto line : lines) {
        if (const auto parsed = parse_wgsl_message(line)) {
            rewritten = true;
            if (parsed->line > own_lines)
                out += fmt::format("{}: generated code: {}: {}\n", file_name, parsed->severity,
                                   parsed->text);
            else
                out += fmt::format("{}:{}:{}: {}: {}\n", file_name, parsed->line, parsed->column,
                                   parsed->severity, parsed->text);
            continue;
        }
        // Call context is dropped only once a message has been rewritten; before that it is kept.
        if (rewritten && line.starts_with(" - While calling"))
            continue;
        out += line;
        out += '\n';
    }
    // When nothing was recognised the message goes back untouched, trailing blanks included.
    if (!rewritten)
        return std::string(message);
    while (out.ends_with('\n') || out.ends_with(' '))
        out.pop_back();
    return out;
}

std::string user_terms_log(std::string_view log, const PreparedShader::Glsl& shader) {
    const auto source_lines = text::split_lines(shader.source);
    const auto adapted_lines = text::split_lines(shader.text);
    std::set<std::size_t> quoted_source;
    std::set<std::size_t> quoted_generated;
    std::vector<std::string> out;
    for (auto log_line : text::split_lines(log)) {
        log_line = trim_end(log_line);
        if (log_line.empty() || is_summary(log_line))
            continue;
        auto message = parse_message(log_line);
        if (!message) {
            out.push_back(terminal::cut_lines(log_line));
            continue;
        }
        // The compiler's words quote the file too (a token, up to a kilobyte of a name).
        const auto words = terminal::cut_lines(message->text);
        // Zero stands for no line, and the test below must reject it before line - 1 is used as an
        // index.
        const auto line = message->line.value_or(0);
        if (line == 0 || line > adapted_lines.size() || line > shader.lines.size()) {
            out.push_back(fmt::format("{}: {}: {}", shader.file_name, message->severity, words));
            continue;
        }
        const auto origin = shader.lines[line - 1];
        // The second test keeps the lookup in source_lines within bounds if the table names a line
        // past the source's end.
        if (origin == text::generated_line || origin > source_lines.size()) {
            out.push_back(fmt::format("{}: generated code: {}: {}", shader.file_name,
                                      message->severity, words));
            if (quoted_generated.insert(line).second)
                out.push_back(
                    fmt::format("  generated | {}", terminal::cut_lines(adapted_lines[line - 1])));
            continue;
        }
        // A line of a gathered text names the file and line it comes from.
        std::string_view file = shader.file_name;
        // The number within the gathered text is the fallback, used when the shader has no entry
        // for that line, the file index is out of range or the recorded line is zero.
        std::size_t file_line = origin;
        if (origin <= shader.source_lines.size()) {
            const auto [index, line_there] = shader.source_lines[origin - 1];
            if (index < shader.source_files.size() && line_there != 0) {
                file = shader.source_files[index];
                file_line = line_there;
            }
        }
        out.push_back(fmt::format("{}:{}: {}: {}", file, file_line, message->severity, words));
        // Keyed by the source line, not the adapted one, so several messages that lead to the same
        // source line quote it once. The quoted words come from the gathered text, while the
        // number shown is that of the file.
        if (quoted_source.insert(origin).second)
            out.push_back(
                fmt::format("  {} | {}", file_line, terminal::cut_lines(source_lines[origin - 1])));
    }
    std::string joined;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i > 0)
            joined.push_back('\n');
        joined.append(out[i]);
    }
    return joined;
}

}  // namespace duskloom::shader
