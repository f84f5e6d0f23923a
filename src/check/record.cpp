#include "check/record.hpp"

#include <charconv>
#include <cstddef>
#include <vector>

namespace duskloom::check {
namespace {

void put(std::string& out, std::string_view text) {
    out += std::to_string(text.size());
    out += '\n';
    out += text;
}

// The next string of `bytes`, which it consumes.
std::optional<std::string_view> take(std::string_view& bytes) {
    const auto line_end = bytes.find('\n');
    if (line_end == std::string_view::npos || line_end == 0)
        return std::nullopt;
    std::size_t size = 0;
    const auto [end, error] = std::from_chars(bytes.data(), bytes.data() + line_end, size);
    if (error != std::errc{} || end != bytes.data() + line_end ||
        size > bytes.size() - line_end - 1)
        return std::nullopt;
    const auto text = bytes.substr(line_end + 1, size);
    bytes.remove_prefix(line_end + 1 + size);
    return text;
}

}  // namespace

std::string encode_outcome(const Result<void>& outcome) {
    std::string out;
    if (outcome) {
        put(out, "passed");
        return out;
    }
    put(out, "failed");
    put(out, outcome.error().message());
    put(out, std::to_string(outcome.error().causes().size()));
    for (const auto& cause : outcome.error().causes())
        put(out, cause);
    return out;
}

std::optional<Result<void>> decode_outcome(std::string_view bytes) {
    const auto kind = take(bytes);
    if (kind == "passed" && bytes.empty())
        return Result<void>{};
    if (kind != "failed")
        return std::nullopt;
    const auto message = take(bytes);
    const auto count_text = take(bytes);
    if (!message || !count_text)
        return std::nullopt;
    std::size_t count = 0;
    const auto [end, error] =
        std::from_chars(count_text->data(), count_text->data() + count_text->size(), count);
    if (error != std::errc{} || end != count_text->data() + count_text->size())
        return std::nullopt;
    std::vector<std::string> causes;
    for (std::size_t i = 0; i < count; ++i) {
        const auto cause = take(bytes);
        if (!cause)
            return std::nullopt;
        causes.emplace_back(*cause);
    }
    if (!bytes.empty())
        return std::nullopt;
    return Result<void>(std::unexpected(Error(std::string(*message), std::move(causes))));
}

}  // namespace duskloom::check
