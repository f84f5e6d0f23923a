// PNG through libpng. libpng reports an error by a longjmp out of its own frames back to the
// setjmp of the call that began the work, so the functions that call setjmp below, and every
// callback libpng makes, hold plain data only: no object with a destructor is ever jumped over.
// What needs one (the pixels, the row list, libpng's own structures) lives in the caller.
#include <png.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "image/codecs.hpp"
#include "log/log.hpp"

namespace duskloom::image {
namespace {

// What the libpng callbacks see.
struct PngState {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t offset;
    // Whether the failure was the data ending before libpng was done.
    bool truncated;
    char message[256];
    std::string_view shown_name;
    int warnings;
};

PngState& state_of_io(png_structp png) {
    return *static_cast<PngState*>(png_get_io_ptr(png));
}

PngState& state_of_errors(png_structp png) {
    return *static_cast<PngState*>(png_get_error_ptr(png));
}

[[noreturn]] void on_error(png_structp png, png_const_charp message) {
    PngState& state = state_of_errors(png);
    std::snprintf(state.message, sizeof state.message, "%s", message);
    png_longjmp(png, 1);
}

// Warnings (a damaged text chunk, a bad checksum on an ancillary chunk) leave the picture
// readable; the first goes to the debug log, the others are counted.
void on_warning(png_structp png, png_const_charp message) {
    PngState& state = state_of_errors(png);
    if (state.warnings++ == 0)
        log::debug(log::image, "{}: libpng: {}", state.shown_name, message);
}

void read_bytes(png_structp png, png_bytep out, std::size_t count) {
    PngState& state = state_of_io(png);
    if (count > state.size - state.offset) {
        state.truncated = true;
        png_error(png, "the data ends early");
    }
    std::memcpy(out, state.data + state.offset, count);
    state.offset += count;
}

// Reads the chunks before the pixels and asks for every pixel as 8-bit RGBA: palette indices
// and grey expanded, tRNS made alpha, 16-bit samples scaled to 8 bits with rounding, opaque
// alpha added where there is none, interlacing undone. Gamma and colour space are left as
// stored. False when libpng failed.
bool read_header(png_structp png, png_infop info, PngState* state) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, state, read_bytes);
    // Text, colour profiles, gamma and the rest of the ancillary chunks do not matter to a
    // texture here: skipped unread (IHDR, PLTE, tRNS, IDAT and IEND are always read).
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_read_info(png, info);
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    return true;
}

// Decodes every row into `rows`. The chunks after the pixels (text, the end marker) are not
// read: a file cut short after its last pixel still gives the whole picture.
bool read_pixels(png_structp png, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_image(png, rows);
    return true;
}

// libpng's structures, destroyed however the reading ended.
class PngReader {
  public:
    explicit PngReader(PngState& state)
        : png_(png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, on_error, on_warning)),
          info_(png_ != nullptr ? png_create_info_struct(png_) : nullptr) {}
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;
    ~PngReader() {
        if (png_ != nullptr)
            png_destroy_read_struct(&png_, info_ != nullptr ? &info_ : nullptr, nullptr);
    }

    png_structp png() const { return png_; }
    png_infop info() const { return info_; }

  private:
    png_structp png_;
    png_infop info_;
};

std::uint32_t big_endian_32(const std::uint8_t* bytes) {
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
           std::uint32_t{bytes[2]} << 8 | std::uint32_t{bytes[3]};
}

// The size the header claims, checked straight from the bytes: the header chunk comes first
// in every PNG file (after the 8-byte signature: its length 13, "IHDR", width, height).
Result<> check_header_size(std::span<const std::uint8_t> bytes, const Limits& limits) {
    if (bytes.size() < 24 || big_endian_32(bytes.data() + 8) != 13 ||
        std::memcmp(bytes.data() + 12, "IHDR", 4) != 0)
        return {};  // libpng tells what is wrong.
    return check_size(big_endian_32(bytes.data() + 16), big_endian_32(bytes.data() + 20), limits);
}

Result<Image> failure(const PngState& state) {
    if (state.truncated)
        return fail("PNG image is truncated");
    return fail("cannot decode PNG: {}", state.message);
}

}  // namespace

Result<Image> decode_png(std::span<const std::uint8_t> bytes, std::string_view shown_name,
                         const Limits& limits) {
    if (auto checked = check_header_size(bytes, limits); !checked)
        return std::unexpected(std::move(checked.error()));

    PngState state{};
    state.data = bytes.data();
    state.size = bytes.size();
    state.shown_name = shown_name;
    PngReader reader(state);
    if (reader.png() == nullptr || reader.info() == nullptr)
        return fail("cannot decode PNG: out of memory");
    if (!read_header(reader.png(), reader.info(), &state))
        return failure(state);

    const std::uint32_t width = png_get_image_width(reader.png(), reader.info());
    const std::uint32_t height = png_get_image_height(reader.png(), reader.info());
    if (auto checked = check_size(width, height, limits); !checked)
        return std::unexpected(std::move(checked.error()));
    if (png_get_bit_depth(reader.png(), reader.info()) != 8 ||
        png_get_channels(reader.png(), reader.info()) != 4 ||
        png_get_rowbytes(reader.png(), reader.info()) != std::size_t{width} * 4)
        return fail("cannot decode PNG: the pixels do not convert to 8-bit RGBA");

    Image image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
    std::vector<png_bytep> rows(height);
    for (std::uint32_t y = 0; y < height; ++y)
        rows[y] = image.rgba.data() + std::size_t{y} * width * 4;
    if (!read_pixels(reader.png(), rows.data()))
        return failure(state);
    if (state.warnings > 1)
        log::debug(log::image, "{}: libpng: {} more warnings", shown_name, state.warnings - 1);
    return image;
}

}  // namespace duskloom::image
