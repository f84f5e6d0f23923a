#include "compiler/wgsl_entry.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace duskloom::compiler {
namespace {

bool starts_name(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool in_name(char c) {
    return starts_name(c) || (c >= '0' && c <= '9');
}

}  // namespace

std::vector<std::string> wgsl_fragment_entry_points(std::string_view wgsl) {
    std::vector<std::string> names;
    bool fragment = false;  // an @fragment attribute waits for its function
    bool function = false;  // "fn" has come: the next name is the function's
    std::size_t at = 0;
    while (at < wgsl.size()) {
        const char c = wgsl[at];
        if (wgsl.substr(at).starts_with("//")) {
            const auto end = wgsl.find('\n', at);
            at = end == std::string_view::npos ? wgsl.size() : end + 1;
        } else if (wgsl.substr(at).starts_with("/*")) {
            // Block comments nest in WGSL.
            int depth = 0;
            while (at < wgsl.size()) {
                if (wgsl.substr(at).starts_with("/*")) {
                    ++depth;
                    at += 2;
                } else if (wgsl.substr(at).starts_with("*/")) {
                    at += 2;
                    if (--depth == 0)
                        break;
                } else {
                    ++at;
                }
            }
        } else if (c == '@') {
            auto end = at + 1;
            while (end < wgsl.size() && in_name(wgsl[end]))
                ++end;
            if (wgsl.substr(at + 1, end - at - 1) == "fragment")
                fragment = true;
            at = end;
        } else if (starts_name(c)) {
            auto end = at;
            while (end < wgsl.size() && in_name(wgsl[end]))
                ++end;
            const auto word = wgsl.substr(at, end - at);
            if (function) {
                if (fragment)
                    names.emplace_back(word);
                function = false;
                fragment = false;
            } else if (word == "fn") {
                function = true;
            }
            at = end;
        } else if (c == ';' || c == '{' || c == '}') {
            // An attribute reaches no further than its declaration.
            fragment = false;
            ++at;
        } else {
            ++at;
        }
    }
    return names;
}

Result<std::string> choose_fragment_entry_point(const std::vector<std::string>& names) {
    if (names.empty() || std::ranges::find(names, "main") != names.end())
        return std::string("main");
    if (names.size() == 1)
        return names.front();
    return fail("the shader has several fragment entry points ({}) and none is called \"main\"",
                fmt::join(names, ", "));
}

}  // namespace duskloom::compiler
