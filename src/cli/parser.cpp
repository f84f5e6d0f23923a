/*
 * Turns process arguments into values by id, or into an Exit that already holds the finished
 * screen to print. parse() runs a fresh Parser, whose run() hands each argument to the positional,
 * long-option or short-flag handler. The handlers share the read position next_ and the collected
 * matches_, and the first one to return an Exit ends the run. Missing positionals and option
 * defaults are dealt with only after the last argument has been read. The screen builders in the
 * first half supply the text for help, version and errors.
 */
#include <algorithm>
#include <cstddef>

#include <fmt/format.h>

#include "cli/command.hpp"
#include "text/utf8.hpp"

namespace duskloom::cli {

std::optional<std::string> Matches::take(std::string_view id) {
    auto it = values_.find(id);
    if (it == values_.end())
        return std::nullopt;
    // Moved out before the erase, which destroys the stored string; a second take() of the same id
    // gives nullopt.
    std::string value = std::move(it->second);
    values_.erase(it);
    return value;
}

std::string program_name(std::string_view argv0, std::string_view fallback) {
    // Trailing slashes go first so that "/opt/bin/" yields "bin"; a path of slashes alone ends up
    // empty and takes the fallback.
    while (!argv0.empty() && argv0.back() == '/')
        argv0.remove_suffix(1);
    const auto slash = argv0.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? argv0 : argv0.substr(slash + 1);
    if (last.empty() || last == "." || last == ".." || !utf8::is_valid(last))
        return std::string(fallback);
    return std::string(last);
}

namespace {

std::string positional_form(const Positional& positional) {
    return fmt::format("<{}>", positional.value_name);
}

std::string option_form(const Option& option) {
    return fmt::format("--{} <{}>", option.long_name, option.value_name);
}

// One row of a help section: the left column and the help text.
struct Row {
    std::string left;
    std::string help;
};

void append_section(std::string& out, std::string_view title, const std::vector<Row>& rows) {
    // The widest left column must be known before the first row is written: with "<A>" and
    // "<FILE>" the width is 6, so "<A>" gets three padding spaces.
    std::size_t width = 0;
    for (const auto& row : rows)
        width = std::max(width, row.left.size());
    out += fmt::format("{}:\n", title);
    for (const auto& row : rows)
        out += fmt::format("  {:<{}}  {}\n", row.left, width, row.help);
}

}  // namespace

std::string usage_line(const Command& command, std::string_view bin) {
    std::string out = fmt::format("Usage: {} [OPTIONS]", bin);
    for (const auto& positional : command.positionals)
        out.append(" ").append(positional_form(positional));
    return out;
}

std::string help_screen(const Command& command, std::string_view bin) {
    std::string out = fmt::format("{}\n\n{}\n\n", command.about, usage_line(command, bin));
    if (!command.positionals.empty()) {
        std::vector<Row> rows;
        for (const auto& positional : command.positionals)
            rows.push_back({positional_form(positional), positional.help});
        append_section(out, "Arguments", rows);
        out += "\n";
    }
    std::vector<Row> rows;
    for (const auto& option : command.options) {
        std::string help = option.help;
        if (option.default_value)
            help += fmt::format(" [default: {}]", *option.default_value);
        // The four spaces take the place of "-h, " in the rows below, so that all long names start
        // in the same column.
        rows.push_back({"    " + option_form(option), std::move(help)});
    }
    rows.push_back({"-h, --help", "Print help"});
    rows.push_back({"-V, --version", "Print version"});
    append_section(out, "Options", rows);
    return out;
}

std::string version_screen(const Command& command) {
    return fmt::format("{} {}\n", command.name, command.version);
}

std::string error_screen(const Command& command, std::string_view bin, std::string_view message) {
    return fmt::format("error: {}\n\n{}\n\nFor more information, try '--help'.\n", message,
                       usage_line(command, bin));
}

Exit usage_error(const Command& command, std::string_view bin, std::string_view message) {
    return Exit{Exit::Stream::Stderr, 2, error_screen(command, bin, message)};
}

namespace {

constexpr std::string_view invalid_utf8 = "invalid UTF-8 was detected in one or more arguments";

// Good for one run() only, since that advances next_ and moves matches_ out. It holds a reference
// and views, so the command, the name and the arguments must outlive it.
class Parser {
  public:
    Parser(const Command& command, std::string_view bin, std::span<const std::string> args)
        : command_(command), bin_(bin), args_(args) {}

    std::expected<Matches, Exit> run() {
        bool only_positionals = false;
        while (next_ < args_.size()) {
            const std::string& arg = args_[next_++];
            std::optional<Exit> exit;
            // A lone "-" is a positional, and after "--" so is everything else, even "--help". The
            // order of the tests matters: "--" must be caught before the prefix test for long
            // options, which it would also pass.
            if (only_positionals || arg == "-" || !arg.starts_with("-")) {
                exit = positional(arg);
            } else if (arg == "--") {
                only_positionals = true;
            } else if (arg.starts_with("--")) {
                exit = long_arg(std::string_view(arg).substr(2));
            } else {
                exit = short_cluster(std::string_view(arg).substr(1));
            }
            if (exit)
                return std::unexpected(std::move(*exit));
        }
        if (auto exit = missing_positionals())
            return std::unexpected(std::move(*exit));
        // Defaults are filled in last because long_arg() takes an id already in matches_ as a
        // repeated option; set earlier, they would make the user's first use of the option an
        // error. They pass through accept() too, so a default that fails its own check ends the
        // parse with a usage error.
        for (const auto& option : command_.options) {
            if (matches_.contains(option.id) || !option.default_value)
                continue;
            if (auto exit = accept(option, *option.default_value))
                return std::unexpected(std::move(*exit));
        }
        // The move is explicit because a member is not moved implicitly on return; without it the
        // whole map would be copied.
        return std::move(matches_);
    }

  private:
    Exit error(std::string_view message) const { return usage_error(command_, bin_, message); }

    // Arguments may hold arbitrary bytes, so they are made printable before they enter the
    // message.
    Exit unexpected(std::string_view arg) const {
        return error(fmt::format("unexpected argument '{}' found", utf8::to_lossy(arg)));
    }

    std::optional<Exit> positional(const std::string& arg) {
        if (positionals_seen_ >= command_.positionals.size())
            return unexpected(arg);
        // Positionals are filled in definition order, whatever options stand between them. With
        // utf8 false the bytes are stored unchecked.
        const Positional& positional = command_.positionals[positionals_seen_++];
        if (positional.utf8 && !utf8::is_valid(arg))
            return error(invalid_utf8);
        matches_.set(positional.id, arg);
        return std::nullopt;
    }

    // `body` is the argument without its leading "--".
    std::optional<Exit> long_arg(std::string_view body) {
        // Only the first '=' splits: "--layer=a=b" gives the name "layer" and the value "a=b".
        // "--layer=" attaches an empty value, which is not the same as no value and does not take
        // the next argument.
        const auto equals = body.find('=');
        const std::string_view name = body.substr(0, equals);
        std::optional<std::string_view> attached;
        if (equals != std::string_view::npos)
            attached = body.substr(equals + 1);

        // Tested before the command's own options, so an option defined with either of these long
        // names can't be reached.
        if (name == "help" || name == "version") {
            if (attached)
                return error(
                    fmt::format("unexpected value '{}' for '--{}' found; no more were "
                                "expected",
                                utf8::to_lossy(*attached), name));
            return name == "help" ? help() : version();
        }

        const auto it = std::find_if(command_.options.begin(), command_.options.end(),
                                     [&](const Option& o) { return o.long_name == name; });
        if (it == command_.options.end())
            return unexpected(fmt::format("--{}", name));
        const Option& option = *it;
        // Positionals and options share one set of ids in matches_, so ids must be unique across
        // both; otherwise a positional already read would make its namesake option look repeated.
        if (matches_.contains(option.id))
            return error(fmt::format("the argument '{}' cannot be used multiple times",
                                     option_form(option)));

        std::string_view value;
        if (attached) {
            value = *attached;
        } else {
            // A following argument that looks like an option is not taken as the value.
            if (next_ >= args_.size() || looks_like_option(args_[next_]))
                return error(fmt::format("a value is required for '{}' but none was supplied",
                                         option_form(option)));
            // Advancing next_ here keeps run() from reading the value again as a positional.
            value = args_[next_++];
        }
        return accept(option, value);
    }

    static bool looks_like_option(std::string_view arg) {
        // A lone "-" is accepted as a value, in line with run(); "--" has two characters and is
        // refused.
        return arg.size() > 1 && arg.front() == '-';
    }

    std::optional<Exit> accept(const Option& option, std::string_view value) {
        // The encoding is checked first, so the option's check and the error message below only
        // see valid UTF-8.
        if (!utf8::is_valid(value))
            return error(invalid_utf8);
        // Calling an empty std::function would throw, so an option without a check skips this
        // step.
        if (option.check) {
            if (auto reason = option.check(value))
                return error(fmt::format("invalid value '{}' for '{}': {}", value,
                                         option_form(option), *reason));
        }
        matches_.set(option.id, std::string(value));
        return std::nullopt;
    }

    // `body` is the argument without its leading "-"; each character is one flag.
    std::optional<Exit> short_cluster(std::string_view body) {
        // The first character decides the outcome: "-hV" prints help, "-Vh" the version, and "-xh"
        // is an error about "-x".
        for (std::size_t i = 0; i < body.size(); ++i) {
            if (body[i] == 'h')
                return help();
            if (body[i] == 'V')
                return version();
            // Name the whole character, which may take several bytes.
            std::size_t end = i + 1;
            // Continuation bytes have the form 10xxxxxx. For "-é" the body is C3 A9, and A9 & C0
            // is 80, so both bytes are named together.
            while (end < body.size() && (static_cast<unsigned char>(body[end]) & 0xC0) == 0x80)
                ++end;
            return unexpected(fmt::format("-{}", body.substr(i, end - i)));
        }
        return std::nullopt;
    }

    std::optional<Exit> help() const {
        return Exit{Exit::Stream::Stdout, 0, help_screen(command_, bin_)};
    }

    std::optional<Exit> version() const {
        return Exit{Exit::Stream::Stdout, 0, version_screen(command_)};
    }

    std::optional<Exit> missing_positionals() const {
        if (positionals_seen_ >= command_.positionals.size())
            return std::nullopt;
        std::string message = "the following required arguments were not provided:";
        // Positionals fill from the left, so the missing ones are the tail: with two defined and
        // one given, only the second is listed.
        for (std::size_t i = positionals_seen_; i < command_.positionals.size(); ++i)
            message += "\n  " + positional_form(command_.positionals[i]);
        return error(message);
    }

    const Command& command_;
    std::string_view bin_;
    std::span<const std::string> args_;
    // Index of the next unread argument, advanced by run() and by long_arg() when it takes a
    // separate value.
    std::size_t next_ = 0;
    // Both the count of positionals read and the index of the next definition to fill.
    std::size_t positionals_seen_ = 0;
    Matches matches_;
};

}  // namespace

std::expected<Matches, Exit> parse(const Command& command, std::string_view bin,
                                   std::span<const std::string> args) {
    return Parser(command, bin, args).run();
}

}  // namespace duskloom::cli
