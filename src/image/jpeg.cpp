// JPEG through libjpeg(-turbo). libjpeg's own error handler ends the process; here an error
// leaves by a longjmp back to the setjmp of the call that began the work instead, so the
// functions that call setjmp below, and every callback libjpeg makes, hold plain data only: no
// object with a destructor is ever jumped over. What needs one (the pixels, the row list, the
// decompressor's teardown) lives in the caller.
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "image/codecs.hpp"
#include "log/log.hpp"

namespace duskloom::image {
namespace {

// A progressive JPEG is decoded scan by scan, each over the whole picture; real files have
// about ten. A file made of thousands of scans only serves to keep the program busy.
constexpr int max_scans = 256;

enum class Failure { none, library, truncated, too_many_scans, colour_space };

// What the libjpeg callbacks see; reached through the decompressor's client_data.
struct JpegState {
    jpeg_decompress_struct decompressor;
    jpeg_error_mgr errors;
    jpeg_progress_mgr progress;
    std::jmp_buf jump;
    Failure failure;
    char message[JMSG_LENGTH_MAX];
    std::string_view shown_name;
    int warnings;
};

JpegState& state_of(j_common_ptr common) {
    return *static_cast<JpegState*>(common->client_data);
}

[[noreturn]] void leave(JpegState& state, Failure failure) {
    state.failure = failure;
    std::longjmp(state.jump, 1);
}

[[noreturn]] void on_error(j_common_ptr common) {
    JpegState& state = state_of(common);
    (*common->err->format_message)(common, state.message);
    leave(state, common->err->msg_code == JERR_INPUT_EOF ? Failure::truncated : Failure::library);
}

// Level -1 is a warning, higher levels are tracing. Data that ends early, the file's or a scan's,
// is only a warning to libjpeg, which fills the rest of the picture with grey; here it is an
// error. Other warnings (stray bytes between markers, a damaged code) leave a picture worth
// showing: the first goes to the debug log, the others are counted.
void on_message(j_common_ptr common, int level) {
    if (level >= 0)
        return;
    JpegState& state = state_of(common);
    if (common->err->msg_code == JWRN_JPEG_EOF)
        leave(state, Failure::truncated);
    if (common->err->msg_code == JWRN_HIT_MARKER) {
        (*common->err->format_message)(common, state.message);
        leave(state, Failure::library);
    }
    if (state.warnings++ == 0) {
        (*common->err->format_message)(common, state.message);
        log::debug(log::image, "{}: libjpeg: {}", state.shown_name, state.message);
    }
}

void on_output(j_common_ptr) {}

void on_progress(j_common_ptr common) {
    auto* decompressor = reinterpret_cast<j_decompress_ptr>(common);
    if (decompressor->input_scan_number > max_scans)
        leave(state_of(common), Failure::too_many_scans);
}

// Reads the markers up to the first scan and chooses the output: RGBA from grey, YCbCr and RGB,
// CMYK from CMYK and YCCK (made RGBA by the caller). False when libjpeg failed or the colour
// space is none of these.
bool read_header(JpegState* state, const std::uint8_t* data, std::size_t size) {
    if (setjmp(state->jump))
        return false;
    jpeg_create_decompress(&state->decompressor);
    state->decompressor.progress = &state->progress;
    jpeg_mem_src(&state->decompressor, data, size);
    jpeg_read_header(&state->decompressor, TRUE);
    switch (state->decompressor.jpeg_color_space) {
        case JCS_GRAYSCALE:
        case JCS_YCbCr:
        case JCS_RGB:
            state->decompressor.out_color_space = JCS_EXT_RGBA;
            break;
        case JCS_CMYK:
        case JCS_YCCK:
            state->decompressor.out_color_space = JCS_CMYK;
            break;
        default:
            state->failure = Failure::colour_space;
            return false;
    }
    jpeg_calc_output_dimensions(&state->decompressor);
    return true;
}

// Decodes every row into `rows`. libjpeg reads ahead up to the end marker, so a file that lacks
// only that is cut short too.
bool read_pixels(JpegState* state, JSAMPROW* rows) {
    if (setjmp(state->jump))
        return false;
    jpeg_decompress_struct& decompressor = state->decompressor;
    jpeg_start_decompress(&decompressor);
    while (decompressor.output_scanline < decompressor.output_height)
        jpeg_read_scanlines(&decompressor, rows + decompressor.output_scanline,
                            decompressor.output_height - decompressor.output_scanline);
    return true;
}

// The state with its callbacks in place, torn down however the reading ended.
class JpegReader {
  public:
    explicit JpegReader(std::string_view shown_name) : state_{} {
        state_.decompressor.err = jpeg_std_error(&state_.errors);
        state_.errors.error_exit = on_error;
        state_.errors.emit_message = on_message;
        state_.errors.output_message = on_output;
        state_.decompressor.client_data = &state_;
        state_.progress.progress_monitor = on_progress;
        state_.shown_name = shown_name;
    }
    JpegReader(const JpegReader&) = delete;
    JpegReader& operator=(const JpegReader&) = delete;
    // Safe whether or not the decompressor was ever created.
    ~JpegReader() { jpeg_destroy_decompress(&state_.decompressor); }

    JpegState& state() { return state_; }

  private:
    JpegState state_;
};

Result<Image> failure(const JpegState& state) {
    switch (state.failure) {
        case Failure::truncated:
            return fail("JPEG image is truncated");
        case Failure::too_many_scans:
            return fail("cannot decode JPEG: more than {} scans", max_scans);
        case Failure::colour_space:
            return fail("cannot decode JPEG: unsupported colour space with {} components",
                        state.decompressor.num_components);
        case Failure::library:
        case Failure::none:
            break;
    }
    return fail("cannot decode JPEG: {}", state.message);
}

std::uint8_t times(std::uint8_t a, std::uint8_t b) {
    return static_cast<std::uint8_t>((unsigned{a} * b + 127) / 255);
}

// CMYK texels to RGBA in place. Files with Adobe's marker (nearly all CMYK JPEGs) store the
// inks inverted, 255 meaning none.
void cmyk_to_rgba(Image& image, bool inverted) {
    for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
        std::uint8_t* texel = image.rgba.data() + i;
        const auto ink = [&](int channel) {
            return inverted ? texel[channel] : static_cast<std::uint8_t>(255 - texel[channel]);
        };
        const std::uint8_t k = ink(3);
        texel[0] = times(ink(0), k);
        texel[1] = times(ink(1), k);
        texel[2] = times(ink(2), k);
        texel[3] = 255;
    }
}

}  // namespace

Result<Image> decode_jpeg(std::span<const std::uint8_t> bytes, std::string_view shown_name,
                          const Limits& limits) {
    JpegReader reader(shown_name);
    JpegState& state = reader.state();
    if (!read_header(&state, bytes.data(), bytes.size()))
        return failure(state);

    const jpeg_decompress_struct& decompressor = state.decompressor;
    if (auto checked = check_size(decompressor.image_width, decompressor.image_height, limits);
        !checked)
        return std::unexpected(std::move(checked.error()));
    const std::uint32_t width = decompressor.output_width;
    const std::uint32_t height = decompressor.output_height;
    if (width != decompressor.image_width || height != decompressor.image_height ||
        decompressor.output_components != 4)
        return fail("cannot decode JPEG: the pixels do not convert to 8-bit RGBA");

    Image image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
    std::vector<JSAMPROW> rows(height);
    for (std::uint32_t y = 0; y < height; ++y)
        rows[y] = image.rgba.data() + std::size_t{y} * width * 4;
    if (!read_pixels(&state, rows.data()))
        return failure(state);
    if (decompressor.out_color_space == JCS_CMYK)
        cmyk_to_rgba(image, decompressor.saw_Adobe_marker);
    if (state.warnings > 1)
        log::debug(log::image, "{}: libjpeg: {} more warnings", shown_name, state.warnings - 1);
    return image;
}

}  // namespace duskloom::image
