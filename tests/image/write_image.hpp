// PNG and JPEG files written in memory by libpng and libjpeg, as the tests' fixtures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <png.h>

namespace duskloom::image::testing_support {

struct PngPicture {
    std::uint32_t width;
    std::uint32_t height;
    int colour_type;  // PNG_COLOR_TYPE_...
    int bit_depth;
    // The rows as the file stores them: packed below 8 bits, 16-bit samples big-endian.
    std::vector<std::uint8_t> samples;
    std::vector<png_color> palette = {};
    // tRNS: alpha of the first palette entries, or the one transparent colour of a grey or
    // RGB picture.
    std::vector<std::uint8_t> palette_alpha = {};
    bool has_transparent_colour = false;
    png_color_16 transparent_colour = {};
    bool interlaced = false;
    // A tEXt chunk ahead of the pixels, when not null.
    const char* comment = nullptr;
    // A gAMA chunk, when not 0.
    double gamma = 0;
};

std::vector<std::uint8_t> write_png(const PngPicture& picture);

// The signature and header chunk of a PNG picture of this size, and nothing after.
std::vector<std::uint8_t> write_png_header(std::uint32_t width, std::uint32_t height);

struct JpegPicture {
    std::uint32_t width;
    std::uint32_t height;
    J_COLOR_SPACE given;   // the samples' colour space: JCS_GRAYSCALE, JCS_RGB or JCS_CMYK
    J_COLOR_SPACE stored;  // the file's
    std::vector<std::uint8_t> samples;
    bool progressive = false;
    // Whether CMYK is stored with Adobe's marker (inverted inks).
    bool adobe_marker = true;
    // A scan script of the program's own instead of libjpeg's, when not empty.
    std::vector<jpeg_scan_info> scans = {};
};

// At quality 100 without chroma subsampling, so that decoded colours stay within a few units.
std::vector<std::uint8_t> write_jpeg(const JpegPicture& picture);

}  // namespace duskloom::image::testing_support
