// Telling the format from the bytes, and reading image files.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "files/read.hpp"
#include "image/codecs.hpp"
#include "image/image.hpp"

namespace duskloom::image {
namespace {

// Chooses a decoder by the leading bytes and puts refusals into words. decode asks read_format for
// a match and hands the whole buffer to decode_png or decode_jpeg; only without a match does it
// turn to other_format, which does no more than supply a name for the error. load puts a bounded
// file read in front of decode and wraps a failure of either step in the same context. check_size
// is the limit test that both decoders call with the header's dimensions before they allocate
// pixels.
enum class Format { png, jpeg };

// The length test comes first, so a short or empty file just fails to match and nothing is read
// past its end. The cast matters where char is signed: 0x89 would otherwise compare as -119
// against 137.
bool starts_with(std::span<const std::uint8_t> bytes, std::size_t offset, std::string_view magic) {
    return bytes.size() >= offset + magic.size() &&
           std::equal(magic.begin(), magic.end(), bytes.begin() + offset,
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

std::optional<Format> read_format(std::span<const std::uint8_t> bytes) {
    using namespace std::string_view_literals;
    if (starts_with(bytes, 0, "\x89PNG\r\n\x1a\n"sv))
        return Format::png;
    // Start of image, then the first marker.
    if (starts_with(bytes, 0, "\xff\xd8\xff"sv))
        return Format::jpeg;
    return std::nullopt;
}

// The name of another image format these bytes start like, for the refusal; empty when they
// look like no image format known here.
std::string_view other_format(std::span<const std::uint8_t> bytes) {
    using namespace std::string_view_literals;
    // Views rather than plain C strings, because a view keeps its length: "MM\0*" stays four
    // bytes, where a C string would end at the zero and match anything starting with "MM".
    struct Signature {
        // 4 for the box-based formats, whose first four bytes hold the length of the box.
        std::size_t offset;
        std::string_view magic;
        std::string_view name;
    };
    // Formats people keep textures in. TGA has no signature to tell it by.
    static constexpr Signature signatures[] = {
        {0, "GIF87a"sv, "GIF"sv},
        {0, "GIF89a"sv, "GIF"sv},
        {0, "BM"sv, "BMP"sv},
        {0, "DDS "sv, "DDS"sv},
        {0, "#?RADIANCE"sv, "Radiance HDR"sv},
        {0, "#?RGBE"sv, "Radiance HDR"sv},
        {0, "\xabKTX 11\xbb"sv, "KTX"sv},
        {0, "\xabKTX 20\xbb"sv, "KTX2"sv},
        {0, "qoif"sv, "QOI"sv},
        {0, "II*\0"sv, "TIFF"sv},
        {0, "MM\0*"sv, "TIFF"sv},
        {0, "\x76\x2f\x31\x01"sv, "OpenEXR"sv},
        {0, "8BPS"sv, "Photoshop"sv},
        {0, "\xff\x0a"sv, "JPEG XL"sv},
        {4, "JXL \r\n\x87\n"sv, "JPEG XL"sv},
        {4, "jP  \r\n\x87\n"sv, "JPEG 2000"sv},
        {0, "\xff\x4f\xff\x51"sv, "JPEG 2000"sv},
        {4, "ftypavif"sv, "AVIF"sv},
        {4, "ftypavis"sv, "AVIF"sv},
        {4, "ftypheic"sv, "HEIF"sv},
        {4, "ftypheix"sv, "HEIF"sv},
        {4, "ftypmif1"sv, "HEIF"sv},
    };
    for (const auto& signature : signatures) {
        if (starts_with(bytes, signature.offset, signature.magic))
            return signature.name;
    }
    // RIFF also carries WAV and AVI, so the form name after the four-byte length must match too; a
    // table row holds only one magic.
    if (starts_with(bytes, 0, "RIFF"sv) && starts_with(bytes, 8, "WEBP"sv))
        return "WebP";
    return {};
}

}  // namespace

Result<> check_size(std::uint64_t width, std::uint64_t height, const Limits& limits) {
    // The product is reached only once both sides fit 32 bits, so it cannot overflow. With the
    // default limits 8192x8192 just passes, while 16384x16384 passes the side test and fails on
    // pixels.
    if (width > limits.max_side || height > limits.max_side || width * height > limits.max_pixels)
        return fail("image is too large: {}x{} pixels (at most {} a side and {} in all)", width,
                    height, limits.max_side, limits.max_pixels);
    return {};
}

Result<Image> decode(std::span<const std::uint8_t> bytes, std::string_view shown_name,
                     const Limits& limits) {
    // A matching signature is final: when the chosen decoder fails, its error is returned and no
    // other format is tried.
    if (const auto format = read_format(bytes)) {
        switch (*format) {
            case Format::png:
                return decode_png(bytes, shown_name, limits);
            case Format::jpeg:
                return decode_jpeg(bytes, shown_name, limits);
        }
    }
    if (bytes.empty())
        return fail("the file is empty");
    if (const auto name = other_format(bytes); !name.empty())
        return fail("unsupported image format {} (only PNG and JPEG are read)", name);
    return fail("not a PNG or JPEG image");
}

Result<Image> load(const std::filesystem::path& path, std::string_view shown_name,
                   const Limits& limits) {
    const auto context = [&] { return fmt::format("cannot read image {}", shown_name); };
    auto bytes = files::read_regular_file(path, max_file_bytes);
    if (!bytes)
        return std::unexpected(std::move(bytes.error()).context(context()));
    // The span borrows the buffer held by `bytes`, which outlives the call; the image that comes
    // back owns its pixels.
    auto image = decode({reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()},
                        shown_name, limits);
    if (!image)
        return std::unexpected(std::move(image.error()).context(context()));
    return image;
}

}  // namespace duskloom::image
