/*
 * Reads a .wgs container into a WgsFile, or gives an error saying what is cut short or out of
 * bounds. A Reader holds the part of the bytes not yet read, and each successful read moves its
 * front forward, so parse_wgs must ask for the fields in the order they are stored. A failed read
 * gives nothing and leaves the front where it was.
 */
#include "scene/wgs_file.hpp"

#include <cstring>
#include <optional>
#include <string_view>

#include "text/utf8.hpp"

namespace duskloom::scene {
namespace {

// Reads fields off the front of the bytes; every read fails once the bytes run out.
class Reader {
  public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::optional<std::string> text() {
        if (bytes_.empty())
            return std::nullopt;
        const auto* end =
            static_cast<const std::uint8_t*>(std::memchr(bytes_.data(), 0, bytes_.size()));
        if (end == nullptr)
            return std::nullopt;
        const auto length = static_cast<std::size_t>(end - bytes_.data());
        std::string value(reinterpret_cast<const char*>(bytes_.data()), length);
        // The extra 1 skips the NUL, so the text "ab" uses up three bytes.
        bytes_ = bytes_.subspan(length + 1);
        return value;
    }

    // `size` may be at most 4, because a 32-bit value cannot be shifted by 32 or more. The lowest
    // byte comes first: 0x10 0x01 0x00 0x00 gives 272.
    std::optional<std::uint32_t> number(std::size_t size) {
        if (bytes_.size() < size)
            return std::nullopt;
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < size; ++i)
            value |= std::uint32_t{bytes_[i]} << (8 * i);
        bytes_ = bytes_.subspan(size);
        return value;
    }

    std::optional<std::span<const std::uint8_t>> take(std::uint64_t size) {
        if (bytes_.size() < size)
            return std::nullopt;
        // The view points into the caller's bytes and copies nothing. `size` is no larger than the
        // bytes left, so the narrowing casts keep its value.
        auto taken = bytes_.first(static_cast<std::size_t>(size));
        bytes_ = bytes_.subspan(static_cast<std::size_t>(size));
        return taken;
    }

  private:
    std::span<const std::uint8_t> bytes_;
};

}  // namespace

Result<WgsFile> parse_wgs(std::span<const std::uint8_t> bytes, const image::Limits& limits) {
    Reader reader(bytes);
    WgsFile file;
    const auto name = reader.text();
    const auto count = reader.number(1);
    const auto version = reader.number(4);
    const auto shader = reader.text();
    // A read after a failed one may still succeed on the wrong bytes, so all four are checked
    // before any is used.
    if (!name || !count || !version || !shader)
        return fail("not a WgShadertoy file: it ends before its shader does");
    if (!utf8::is_valid(*name) || !utf8::is_valid(*shader))
        return fail("the shader text is not valid UTF-8");
    file.name = *name;
    file.shader = *shader;
    for (std::uint32_t index = 0; index < *count; ++index) {
        const auto width = reader.number(4);
        const auto height = reader.number(4);
        if (!width || !height)
            return fail("picture {} of {} is cut short", index + 1, *count);
        // Widened before multiplying: 65536 x 65536 would wrap to 0 in 32 bits.
        const std::uint64_t pixels = std::uint64_t{*width} * *height;
        if (*width == 0 || *height == 0 || *width > limits.max_side || *height > limits.max_side ||
            pixels > limits.max_pixels)
            return fail("picture {} is {}x{}, which is empty or larger than {}x{}", index + 1,
                        *width, *height, limits.max_side, limits.max_side);
        const auto texels = reader.take(pixels * 4);
        if (!texels)
            return fail("picture {} of {} is cut short", index + 1, *count);
        file.images.push_back(image::Image{
            .width = *width,
            .height = *height,
            .rgba = std::vector<std::uint8_t>(texels->begin(), texels->end()),
        });
    }
    return file;
}

}  // namespace duskloom::scene
