// Reading volume files and making the noise volume.
#include "image/volume.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "files/read.hpp"
#include "image/pcg32.hpp"

namespace duskloom::image {
namespace {

// Turns a volume file into voxels or a worded error, and makes a volume of noise. load_volume
// reads the file up to a bound and passes the bytes to parse_volume, which checks the header field
// by field and copies the voxels only when everything agrees. The order of those checks matters:
// little_endian tests no bounds itself and relies on the header length having been checked, and
// the size arithmetic relies on the channels and sides being in range. noise_volume stands apart
// from the parsing and fills its voxels from a generator of its own.
std::uint32_t little_endian(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 |
           std::uint32_t{bytes[at + 2]} << 16 | std::uint32_t{bytes[at + 3]} << 24;
}

constexpr std::uint16_t format_bytes = 0;
constexpr std::uint16_t format_floats = 10;

}  // namespace

Result<Volume> parse_volume(std::span<const std::uint8_t> bytes) {
    // Must stay first: the fixed offsets read below and the subtraction that gives `held` both
    // depend on it.
    if (bytes.size() < volume_header_bytes)
        return fail("a volume file has a {}-byte header; this file has {} bytes",
                    volume_header_bytes, bytes.size());
    constexpr std::uint8_t magic[] = {'B', 'I', 'N', 0};
    if (!std::equal(std::begin(magic), std::end(magic), bytes.begin()))
        return fail("not a volume file (it does not start with \"BIN\")");
    // Byte 17 is not looked at. The voxels stay empty until the sizes are proved, so a false
    // header costs no memory.
    Volume volume{.width = little_endian(bytes, 4),
                  .height = little_endian(bytes, 8),
                  .depth = little_endian(bytes, 12),
                  .channels = bytes[16],
                  .voxels = {}};
    // Low byte first: 10 followed by 0 reads as 10, the float format.
    const auto format = static_cast<std::uint16_t>(bytes[18] | bytes[19] << 8);
    // Told apart from unknown formats only to give a clearer error; both are refused.
    if (format == format_floats)
        return fail("volumes of 32-bit floats are not supported (only 8-bit voxels)");
    if (format != format_bytes)
        return fail("unknown voxel format {} (only 0, 8-bit voxels, is read)", format);
    if (volume.channels < 1 || volume.channels > 4)
        return fail("a volume has 1 to 4 channels; this one says {}", volume.channels);
    // A zero side is refused here too, so `needed` below is at least 1.
    for (const std::uint32_t side : {volume.width, volume.height, volume.depth})
        if (side < 1 || side > max_volume_side)
            return fail("volume of {}x{}x{} voxels: each side must be 1 to {}", volume.width,
                        volume.height, volume.depth, max_volume_side);
    // Each side is at most 2^11 and there are at most 4 channels: the product stays below 2^35.
    const std::uint64_t needed =
        std::uint64_t{volume.width} * volume.height * volume.depth * volume.channels;
    // Sides that pass one by one can still multiply to too much, hence a separate limit on the
    // total.
    if (needed > max_volume_bytes)
        return fail("volume of {}x{}x{} voxels of {} channels is too large ({} bytes, at most {})",
                    volume.width, volume.height, volume.depth, volume.channels, needed,
                    max_volume_bytes);
    const std::size_t held = bytes.size() - volume_header_bytes;
    // An exact match, so both missing and trailing bytes are errors: 2x2x2 voxels of 4 channels
    // need 32 bytes, and 31 or 33 are refused.
    if (held != needed)
        return fail(
            "a volume of {}x{}x{} voxels of {} channels needs {} bytes of voxels; the "
            "file holds {}",
            volume.width, volume.height, volume.depth, volume.channels, needed, held);
    volume.voxels.assign(bytes.begin() + volume_header_bytes, bytes.end());
    return volume;
}

Result<Volume> load_volume(const std::filesystem::path& path, std::string_view shown) {
    // A lambda, so that the text is formatted only when something fails.
    const auto context = [&] { return fmt::format("cannot read volume {}", shown); };
    // One byte more than the largest volume could need, so that a longer file is told apart.
    auto bytes = files::read_regular_file(path, volume_header_bytes + max_volume_bytes + 1);
    if (!bytes)
        return std::unexpected(std::move(bytes.error()).context(context()));
    // parse_volume copies the voxels out of this borrowed span, so the volume does not depend on
    // `bytes` after the return.
    auto volume =
        parse_volume({reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()});
    if (!volume)
        return std::unexpected(std::move(volume.error()).context(context()));
    return volume;
}

Volume noise_volume(bool rgba) {
    const std::uint32_t channels = rgba ? 4 : 1;
    Volume noise{noise_volume_size, noise_volume_size, noise_volume_size, channels,
                 std::vector<std::uint8_t>(std::size_t{noise_volume_size} * noise_volume_size *
                                           noise_volume_size * channels)};
    // Made anew in each call and starting from a fixed state, so repeated calls give the same
    // voxels.
    Pcg32 generator;
    // Each output gives four bytes, lowest first.
    for (std::size_t i = 0; i < noise.voxels.size(); i += 4) {
        // With four channels one output fills one voxel; with one channel it fills four successive
        // voxels.
        const std::uint32_t bits = generator.next();
        // The second test stops the last output early should the byte count not be a multiple of
        // 4; with 27 bytes the last round would write only 3.
        for (std::size_t byte = 0; byte < 4 && i + byte < noise.voxels.size(); ++byte)
            noise.voxels[i + byte] = static_cast<std::uint8_t>(bits >> (8 * byte));
    }
    return noise;
}

}  // namespace duskloom::image
