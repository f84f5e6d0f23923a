// A small command-line parser: a command definition, its help and usage screens, and the parse
// of the process arguments into values by id or into an early exit (help, version, error).
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace duskloom::cli {

// A required positional argument, shown as <VALUE_NAME>.
struct Positional {
    std::string id;
    std::string value_name;
    std::string help;
    // When false the value is kept as raw bytes (file paths); otherwise it must be UTF-8.
    bool utf8 = true;
};

// Checks an option value; returns the reason when the value is not acceptable.
using Check = std::function<std::optional<std::string>(std::string_view value)>;

// A long option with exactly one value, given at most once: --name <VALUE_NAME> or --name=value.
struct Option {
    std::string id;
    std::string long_name;  // without the leading dashes
    std::string value_name;
    std::string help;
    std::optional<std::string> default_value;
    Check check;  // may be empty
};

// The whole command. -h/--help and -V/--version are always added.
struct Command {
    std::string name;
    std::string version;
    std::string about;
    std::vector<Positional> positionals;
    std::vector<Option> options;
};

// What to print and how to end instead of running the program.
struct Exit {
    enum class Stream { Stdout, Stderr };
    Stream stream;
    int status;
    std::string text;
};

// Parsed values by id (defaults included). Values are the argument bytes as given.
class Matches {
  public:
    void set(std::string id, std::string value) { values_[std::move(id)] = std::move(value); }
    bool contains(std::string_view id) const { return values_.find(id) != values_.end(); }
    // Removes and returns the value of `id`, if any.
    std::optional<std::string> take(std::string_view id);

  private:
    std::map<std::string, std::string, std::less<>> values_;
};

// The name shown in usage lines: the last path component of `argv0` when it is valid UTF-8,
// otherwise `fallback`.
std::string program_name(std::string_view argv0, std::string_view fallback);

// "Usage: bin [OPTIONS] <A> <B>" without a line feed.
std::string usage_line(const Command& command, std::string_view bin);

// The full help screen, ending with a line feed.
std::string help_screen(const Command& command, std::string_view bin);

// "name version" and a line feed.
std::string version_screen(const Command& command);

// The error screen for `message`: "error: ", the message, the usage line and a pointer to --help.
std::string error_screen(const Command& command, std::string_view bin, std::string_view message);

// A command-line error as an Exit: the error screen on standard error, status 2.
Exit usage_error(const Command& command, std::string_view bin, std::string_view message);

// Parses `args` (the process arguments without the program path). `bin` is the name shown in
// usage lines. Arguments are processed left to right; the first error, help or version request
// ends the parse.
std::expected<Matches, Exit> parse(const Command& command, std::string_view bin,
                                   std::span<const std::string> args);

}  // namespace duskloom::cli
