/*
 * Encodes pictures into byte vectors with libpng and libjpeg, without touching the disk. PNG
 * output flows through a callback that appends to a vector owned by PngWriter, while libjpeg fills
 * a buffer it allocates itself, which is copied and freed at the end. Both libraries get error
 * handlers that abort, so no function here returns an error or needs setjmp. The order of the
 * library calls matters: settings must be in place before the headers are written.
 */
#include "write_image.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace duskloom::image::testing_support {
namespace {

// The fixtures are always valid: a writer's error is a broken test, and ends it.
[[noreturn]] void png_write_failed(png_structp, png_const_charp message) {
    std::fprintf(stderr, "libpng failed writing a fixture: %s\n", message);
    std::abort();
}

// The io pointer is the one given to png_set_write_fn, the address of the writer's bytes_.
void append(png_structp png, png_bytep data, std::size_t size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

// Does nothing, but has to be passed: given null, libpng would use its default flush, which treats
// the io pointer as a FILE.
void flush(png_structp) {}

// Owns libpng's two structs and the bytes written so far. libpng holds the address of bytes_, so a
// writer must stay where it was constructed.
class PngWriter {
  public:
    PngWriter()
        : png_(png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_write_failed, nullptr)),
          info_(png_create_info_struct(png_)) {
        png_set_write_fn(png_, &bytes_, append, flush);
    }
    ~PngWriter() { png_destroy_write_struct(&png_, &info_); }

    png_structp png() const { return png_; }
    png_infop info() const { return info_; }
    // Empties the writer, so it is called last, after libpng has written everything.
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

  private:
    // Declared before info_, whose initialiser uses it: members are initialised in this order.
    png_structp png_;
    png_infop info_;
    std::vector<std::uint8_t> bytes_;
};

// libjpeg expects its error_exit not to return. The handler has to format the message itself, from
// the code and parameters kept in the error manager.
[[noreturn]] void jpeg_write_failed(j_common_ptr common) {
    char message[JMSG_LENGTH_MAX];
    (*common->err->format_message)(common, message);
    std::fprintf(stderr, "libjpeg failed writing a fixture: %s\n", message);
    std::abort();
}

}  // namespace

std::vector<std::uint8_t> write_png(const PngPicture& picture) {
    PngWriter writer;
    png_set_IHDR(writer.png(), writer.info(), picture.width, picture.height, picture.bit_depth,
                 picture.colour_type, picture.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!picture.palette.empty())
        png_set_PLTE(writer.png(), writer.info(), picture.palette.data(),
                     static_cast<int>(picture.palette.size()));
    if (!picture.palette_alpha.empty())
        png_set_tRNS(writer.png(), writer.info(), picture.palette_alpha.data(),
                     static_cast<int>(picture.palette_alpha.size()), nullptr);
    // The same chunk as for palette_alpha, in its other form: one colour instead of a list of
    // alphas.
    if (picture.has_transparent_colour)
        png_set_tRNS(writer.png(), writer.info(), nullptr, 0, &picture.transparent_colour);
    if (picture.gamma != 0)
        png_set_gAMA(writer.png(), writer.info(), picture.gamma);
    png_text text{};
    if (picture.comment != nullptr) {
        text.compression = PNG_TEXT_COMPRESSION_NONE;
        text.key = const_cast<char*>("Comment");
        text.text = const_cast<char*>(picture.comment);
        png_set_text(writer.png(), writer.info(), &text, 1);
    }
    // Writes the chunks that precede the pixels, so everything set on the info struct has to be
    // set by now.
    png_write_info(writer.png(), writer.info());

    // Taken from the samples rather than worked out from depth and colour type: 24 bytes in 2 rows
    // give 12 per row, packed or not. The height must not be 0, and the samples must be whole rows
    // of equal length.
    const std::size_t stride = picture.samples.size() / picture.height;
    std::vector<png_bytep> rows(picture.height);
    for (std::uint32_t y = 0; y < picture.height; ++y)
        rows[y] = const_cast<png_bytep>(picture.samples.data() + y * stride);
    // Takes whole rows even for an interlaced picture; libpng goes over them once per pass and
    // picks out the pixels itself.
    png_write_image(writer.png(), rows.data());
    png_write_end(writer.png(), nullptr);
    return writer.take();
}

std::vector<std::uint8_t> write_png_header(std::uint32_t width, std::uint32_t height) {
    PngWriter writer;
    png_set_IHDR(writer.png(), writer.info(), width, height, 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(writer.png(), writer.info());
    return writer.take();
}

std::vector<std::uint8_t> write_jpeg(const JpegPicture& picture) {
    jpeg_compress_struct compressor{};
    jpeg_error_mgr errors{};
    // The error manager is set up before jpeg_create_compress, which may already report through
    // it. jpeg_std_error fills in every handler, so error_exit is replaced after it.
    compressor.err = jpeg_std_error(&errors);
    errors.error_exit = jpeg_write_failed;
    jpeg_create_compress(&compressor);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer and size 0, libjpeg allocates the output with malloc and enlarges it as
    // needed.
    jpeg_mem_dest(&compressor, &buffer, &size);

    compressor.image_width = picture.width;
    compressor.image_height = picture.height;
    compressor.in_color_space = picture.given;
    compressor.input_components = picture.given == JCS_GRAYSCALE ? 1
                                  : picture.given == JCS_CMYK    ? 4
                                                                 : 3;
    // Chooses defaults from in_color_space, so that has to be set first.
    jpeg_set_defaults(&compressor);
    jpeg_set_colorspace(&compressor, picture.stored);
    // Has to follow jpeg_set_colorspace, which sets this flag itself.
    if (picture.given == JCS_CMYK)
        compressor.write_Adobe_marker = picture.adobe_marker ? TRUE : FALSE;
    jpeg_set_quality(&compressor, 100, TRUE);
    // libjpeg's default for YCbCr halves the chroma resolution; factors of 1 keep every component
    // at full size.
    for (int i = 0; i < compressor.num_components; ++i) {
        compressor.comp_info[i].h_samp_factor = 1;
        compressor.comp_info[i].v_samp_factor = 1;
    }
    if (picture.progressive)
        jpeg_simple_progression(&compressor);
    // Comes after the progressive script so that the picture's own scans win. libjpeg keeps only
    // the pointer, so picture.scans must live until compression finishes.
    if (!picture.scans.empty()) {
        compressor.scan_info = picture.scans.data();
        compressor.num_scans = static_cast<int>(picture.scans.size());
    }

    jpeg_start_compress(&compressor, TRUE);
    const std::size_t stride = std::size_t{picture.width} * compressor.input_components;
    // jpeg_write_scanlines advances next_scanline, which both selects the row and ends the loop.
    while (compressor.next_scanline < compressor.image_height) {
        JSAMPROW row =
            const_cast<JSAMPROW>(picture.samples.data() + compressor.next_scanline * stride);
        jpeg_write_scanlines(&compressor, &row, 1);
    }
    jpeg_finish_compress(&compressor);
    jpeg_destroy_compress(&compressor);

    // buffer and size are final only after jpeg_finish_compress. Destroying the compressor does
    // not free the buffer, so that is done here after the copy.
    std::vector<std::uint8_t> bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

}  // namespace duskloom::image::testing_support
