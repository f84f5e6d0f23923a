/*
 * Checks the decoding of PNG and JPEG data into 8-bit RGBA. Most tests build a file in memory with
 * write_png or write_jpeg, some then damage or cut its bytes, and decode_bytes turns it into an
 * image or an error that error_of reduces to one string. PNG results are compared exactly, JPEG
 * results within a small tolerance because the format is lossy. The ImageFiles tests at the end go
 * through load and real files instead. Logging is set up once for the whole program, before the
 * tests, and the test of library messages depends on its debug level.
 */
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "image/image.hpp"
#include "log/log.hpp"
#include "write_image.hpp"

namespace duskloom::image {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;
using Bytes = std::vector<std::uint8_t>;

// Every record at debug level, so that the libraries' warnings can be seen in the log.
const bool logging_installed = [] {
    ::setenv("DUSKLOOM_LOG", "debug", 1);
    ::setenv("DUSKLOOM_LOG_STYLE", "never", 1);
    // Both variables are set before this call, and the lambda runs while the constant is being
    // initialised, ahead of the tests.
    log::init();
    return true;
}();

Result<Image> decode_bytes(const Bytes& bytes, const Limits& limits = default_limits) {
    return decode(bytes, "test image", limits);
}

// Folding success into the word "decoded" lets a table hold good and bad outcomes in one column
// and compare them with a single string check.
std::string error_of(const Result<Image>& result) {
    return result ? "decoded" : result.error().message();
}

// The 3x2 picture most cases show: six distinct colours.
const Bytes rgb_colours = {200, 30,  40,  20, 180, 60, 30,  40,  220,
                           250, 250, 250, 10, 10,  10, 128, 128, 128};

// Takes whole RGB triples: the loop reads three samples at a time, so the length must be a
// multiple of three.
Bytes opaque(const Bytes& rgb) {
    Bytes rgba;
    for (std::size_t i = 0; i < rgb.size(); i += 3)
        rgba.insert(rgba.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
    return rgba;
}

Bytes grey_to_rgba(const Bytes& grey) {
    Bytes rgba;
    for (auto g : grey)
        rgba.insert(rgba.end(), {g, g, g, 255});
    return rgba;
}

// Largest difference between two equally long runs of samples.
int largest_difference(const Bytes& a, const Bytes& b) {
    // Samples beyond the shorter run are not looked at, so a caller that must rule out a short
    // picture compares the sizes first, as EveryColourSpaceGivesRgba does.
    int largest = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        largest = std::max(largest, std::abs(int{a[i]} - int{b[i]}));
    return largest;
}

PngPicture with_gamma(PngPicture picture, double gamma) {
    picture.gamma = gamma;
    return picture;
}

// 16-bit samples, big-endian, and the 8-bit values they come out as: the nearest, so 0x00ff
// gives 1 and 0xff00 254 (the high byte alone would give 0 and 255).
const Bytes grey16_samples = {
    0x00, 0x00, 0x00, 0xff, 0xff, 0x00,  //
    0xff, 0xff, 0x80, 0x80, 0x12, 0x34,
};
// Going from 16 to 8 bits divides by 257 and rounds: 0x8080 is 32896, exactly 128 * 257, and
// 0x1234 is 4660, or 18.13, which gives 18.
const Bytes grey16_as_rgba8 = grey_to_rgba({0, 1, 254, 255, 128, 18});
// Pairs of grey and alpha. Alpha is rounded just as grey is, and grey is not multiplied by it: the
// first texel, 0xffff with alpha 0, comes out as 255, 255, 255, 0.
const Bytes grey_alpha16_samples = {
    0xff, 0xff, 0x00, 0x00, 0x80, 0x80, 0x00, 0xff, 0x00, 0x00, 0xff, 0x00,  //
    0x12, 0x34, 0xff, 0xff, 0xff, 0x00, 0x80, 0x80, 0x00, 0xff, 0x12, 0x34,
};
const Bytes grey_alpha16_as_rgba8 = {
    255, 255, 255, 0,   128, 128, 128, 1,   0, 0, 0, 254,  //
    18,  18,  18,  255, 254, 254, 254, 128, 1, 1, 1, 18,
};
const Bytes rgb16_samples = {
    0xff, 0xff, 0x00, 0x00, 0x00, 0xff, 0xff, 0x00, 0x80, 0x80, 0x12, 0x34,
    0,    0,    0,    0,    0,    0,    0x12, 0x34, 0x12, 0x34, 0x12, 0x34,
    0x00, 0xff, 0xff, 0x00, 0xff, 0xff, 0x80, 0x80, 0,    0,    0xff, 0xff,
};
const Bytes rgb16_as_rgba8 =
    opaque({255, 0, 1, 254, 128, 18, 0, 0, 0, 18, 18, 18, 1, 254, 255, 128, 0, 255});
// The alphas sit at the ends and around the middle of the range. The same bytes are expected back,
// so the colour under alpha 0 has to survive as 200, 30, 40.
const Bytes rgba8 = {
    200, 30,  40,  0,   20, 180, 60, 1,   30,  40,  220, 127,  //
    250, 250, 250, 128, 10, 10,  10, 254, 128, 128, 128, 255,
};

// The values are on the scale of the picture's own bit depth: 128 for the 8-bit grey case, 0x8080
// for the 16-bit RGB one. Grey pictures use the grey field and RGB pictures the other three, so
// the unused ones are passed as 0.
png_color_16 transparent(std::uint16_t red, std::uint16_t green, std::uint16_t blue,
                         std::uint16_t grey) {
    return {.index = 0, .red = red, .green = green, .blue = blue, .gray = grey};
}

const std::vector<png_color> four_colours = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {10, 20, 30}};

struct PngCase {
    const char* name;
    PngPicture picture;
    Bytes expected;
};

// Samples below 8 bits are packed from the high bit down, and each row starts on a new byte. In
// "grey 1" the row 0b1010'0000 holds 1, 0, 1 and five bits of padding. In "grey 4" the bytes 0x0f,
// 0x80 hold 0, 15, 8, which scale by 17 to 0, 255, 136. In "palette 2" the row 0b0001'1000 holds
// the indices 0, 1, 2. A palette alpha list may be shorter than the palette: with {0, 128},
// entries 2 and 3 come out opaque.
const PngCase png_cases[] = {
    {"grey 8",
     {3, 2, PNG_COLOR_TYPE_GRAY, 8, {0, 128, 255, 17, 34, 51}},
     grey_to_rgba({0, 128, 255, 17, 34, 51})},
    {"grey 1",
     {3, 2, PNG_COLOR_TYPE_GRAY, 1, {0b1010'0000, 0b0110'0000}},
     grey_to_rgba({255, 0, 255, 0, 255, 255})},
    {"grey 4",
     {3, 2, PNG_COLOR_TYPE_GRAY, 4, {0x0f, 0x80, 0x3c, 0x10}},
     grey_to_rgba({0, 255, 136, 51, 204, 17})},
    {"grey 16", {3, 2, PNG_COLOR_TYPE_GRAY, 16, grey16_samples}, grey16_as_rgba8},
    {"grey 8 with a transparent grey",
     {.width = 3,
      .height = 2,
      .colour_type = PNG_COLOR_TYPE_GRAY,
      .bit_depth = 8,
      .samples = {0, 128, 255, 128, 17, 34},
      .has_transparent_colour = true,
      .transparent_colour = transparent(0, 0, 0, 128)},
     {
         0,   0,   0,   255, 128, 128, 128, 0,   255, 255, 255, 255,  //
         128, 128, 128, 0,   17,  17,  17,  255, 34,  34,  34,  255,
     }},
    {"grey and alpha 8",
     {3, 2, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {0, 255, 128, 0, 255, 128, 17, 1, 34, 254, 51, 77}},
     {
         0,  0,  0,  255, 128, 128, 128, 0,   255, 255, 255, 128,  //
         17, 17, 17, 1,   34,  34,  34,  254, 51,  51,  51,  77,
     }},
    {"grey and alpha 16",
     {3, 2, PNG_COLOR_TYPE_GRAY_ALPHA, 16, grey_alpha16_samples},
     grey_alpha16_as_rgba8},
    {"palette 8 with alpha",
     {.width = 3,
      .height = 2,
      .colour_type = PNG_COLOR_TYPE_PALETTE,
      .bit_depth = 8,
      .samples = {0, 1, 2, 3, 2, 1},
      .palette = four_colours,
      .palette_alpha = {0, 128}},
     {
         255, 0,  0,  0,   0, 255, 0,   128, 0, 0,   255, 255,  //
         10,  20, 30, 255, 0, 0,   255, 255, 0, 255, 0,   128,
     }},
    {"palette 2",
     {.width = 3,
      .height = 2,
      .colour_type = PNG_COLOR_TYPE_PALETTE,
      .bit_depth = 2,
      .samples = {0b0001'1000, 0b1110'0100},
      .palette = four_colours},
     {
         255, 0,  0,  255, 0, 255, 0,   255, 0, 0,   255, 255,  //
         10,  20, 30, 255, 0, 0,   255, 255, 0, 255, 0,   255,
     }},
    {"RGB 8", {3, 2, PNG_COLOR_TYPE_RGB, 8, rgb_colours}, opaque(rgb_colours)},
    {"RGB 16", {3, 2, PNG_COLOR_TYPE_RGB, 16, rgb16_samples}, rgb16_as_rgba8},
    // Gamma is left to the shader: the samples come out as stored.
    {"RGB 16 with gamma 1.0", with_gamma({3, 2, PNG_COLOR_TYPE_RGB, 16, rgb16_samples}, 1.0),
     rgb16_as_rgba8},
    {"RGB 8 with gamma 1/2.2", with_gamma({3, 2, PNG_COLOR_TYPE_RGB, 8, rgb_colours}, 1 / 2.2),
     opaque(rgb_colours)},
    // The transparent colour is matched at 16 bits: 0x8081 becomes 128 as 0x8080 does, but stays
    // opaque.
    {"RGB 16 with a transparent colour",
     {.width = 2,
      .height = 1,
      .colour_type = PNG_COLOR_TYPE_RGB,
      .bit_depth = 16,
      .samples = {0x80, 0x80, 0, 0, 0xff, 0xff, 0x80, 0x81, 0, 0, 0xff, 0xff},
      .has_transparent_colour = true,
      .transparent_colour = transparent(0x8080, 0, 0xffff, 0)},
     {128, 0, 255, 0, 128, 0, 255, 255}},
    {"RGBA 8", {3, 2, PNG_COLOR_TYPE_RGBA, 8, rgba8}, rgba8},
    {"RGBA 16",
     {2,
      1,
      PNG_COLOR_TYPE_RGBA,
      16,
      {0xff, 0xff, 0x00, 0xff, 0xff, 0x00, 0x80, 0x80, 0x12, 0x34, 0, 0, 0xff, 0xff, 0x00, 0xff}},
     {255, 1, 254, 128, 18, 0, 255, 1}},
};

TEST(DecodePng, EveryColourTypeAndDepthGivesRgba) {
    for (const auto& c : png_cases) {
        auto image = decode_bytes(write_png(c.picture));
        // A fatal check, because the lines after it dereference the image.
        ASSERT_TRUE(image) << c.name << ": " << image.error().message();
        EXPECT_EQ(image->width, c.picture.width) << c.name;
        EXPECT_EQ(image->height, c.picture.height) << c.name;
        EXPECT_EQ(image->rgba, c.expected) << c.name;
    }
}

// 9x7 covers every pass of Adam7 with more than one texel.
TEST(DecodePng, InterlacedPicturesComeOutWhole) {
    const std::uint32_t width = 9, height = 7;
    Bytes rgba, rgb16, indices, expected_rgb16, expected_palette;
    std::vector<png_color> palette;
    // All sixteen entries differ and fit a byte (the last is 240, 150, 225), so a wrong index
    // shows up as a wrong colour.
    for (int i = 0; i < 16; ++i)
        palette.push_back({static_cast<png_byte>(i * 16), static_cast<png_byte>(255 - i * 7),
                           static_cast<png_byte>(i * i)});
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // Red, green and alpha stay within a byte for this size. Blue wraps: at x = 8, y = 6
            // the product is 336 and the cast keeps 80. That does no harm, since the picture and
            // the expected bytes use the same value.
            const auto r = static_cast<std::uint8_t>(x * 28), g = static_cast<std::uint8_t>(y * 36),
                       b = static_cast<std::uint8_t>(x * y * 7),
                       a = static_cast<std::uint8_t>(255 - x - y);
            rgba.insert(rgba.end(), {r, g, b, a});
            // Writing a byte twice makes the 16-bit value v * 257, which comes back as exactly v,
            // so the expected picture needs no rounding.
            rgb16.insert(rgb16.end(), {r, r, g, g, b, b});
            expected_rgb16.insert(expected_rgb16.end(), {r, g, b, 255});
            const auto index = static_cast<std::uint8_t>((x + y * 3) % 16);
            indices.push_back(index);
            expected_palette.insert(
                expected_palette.end(),
                {palette[index].red, palette[index].green, palette[index].blue, 255});
        }
    }
    const PngCase cases[] = {
        {"RGBA 8", {width, height, PNG_COLOR_TYPE_RGBA, 8, rgba}, rgba},
        {"RGB 16", {width, height, PNG_COLOR_TYPE_RGB, 16, rgb16}, expected_rgb16},
        {"palette 8",
         {width, height, PNG_COLOR_TYPE_PALETTE, 8, indices, palette},
         expected_palette},
    };
    // Taken by value because the table is const and the interlace flag is set on the copy.
    for (auto c : cases) {
        c.picture.interlaced = true;
        const Bytes file = write_png(c.picture);
        // The signature takes 8 bytes, the chunk's length and type 8 more, and the interlace
        // method is the last of the 13 header bytes: 8 + 8 + 12 = 28. Without this check, a writer
        // that ignored the flag would let the test pass on plain pictures.
        ASSERT_EQ(file[28], 1) << c.name << ": the header says interlaced";
        auto image = decode_bytes(file);
        ASSERT_TRUE(image) << c.name << ": " << image.error().message();
        EXPECT_EQ(image->width, width);
        EXPECT_EQ(image->height, height);
        EXPECT_EQ(image->rgba, c.expected) << c.name;
    }
}

struct JpegCase {
    const char* name;
    JpegPicture picture;
    Bytes expected;
};

// Adobe's CMYK stores inverted inks (255: none); without its marker the inks are as they are.
const Bytes cmyk_inverted = {255, 255, 255, 255, 255, 0,   0,  255, 0,   0,   0, 0,
                             255, 255, 255, 128, 200, 100, 50, 255, 255, 128, 0, 200};
// The same colours with the inks the other way up: 200 becomes 55 and 128 becomes 127. The third
// texel is the exception: here it is black ink alone, there all four inks, and both give black.
const Bytes cmyk_plain = {0, 0, 0, 0,   0,  255, 255, 0, 0, 0,   0,   255,
                          0, 0, 0, 127, 55, 155, 205, 0, 0, 127, 255, 55};
// Each channel is its inverted ink times the inverted black, over 255. The last texel, 255, 128, 0
// with 200, gives 200, then 25600 / 255 = 100, then 0.
const Bytes from_cmyk =
    opaque({255, 255, 255, 255, 0, 0, 0, 0, 0, 128, 128, 128, 200, 100, 50, 200, 100, 0});

const JpegCase jpeg_cases[] = {
    {"grey",
     {3, 2, JCS_GRAYSCALE, JCS_GRAYSCALE, {0, 60, 120, 180, 240, 255}},
     grey_to_rgba({0, 60, 120, 180, 240, 255})},
    {"YCbCr", {3, 2, JCS_RGB, JCS_YCbCr, rgb_colours}, opaque(rgb_colours)},
    {"YCbCr progressive", {3, 2, JCS_RGB, JCS_YCbCr, rgb_colours, true}, opaque(rgb_colours)},
    {"grey progressive",
     {3, 2, JCS_GRAYSCALE, JCS_GRAYSCALE, {0, 60, 120, 180, 240, 255}, true},
     grey_to_rgba({0, 60, 120, 180, 240, 255})},
    {"RGB", {3, 2, JCS_RGB, JCS_RGB, rgb_colours}, opaque(rgb_colours)},
    {"CMYK, Adobe", {3, 2, JCS_CMYK, JCS_CMYK, cmyk_inverted}, from_cmyk},
    {"CMYK, plain", {3, 2, JCS_CMYK, JCS_CMYK, cmyk_plain, false, false}, from_cmyk},
    {"YCCK", {3, 2, JCS_CMYK, JCS_YCCK, cmyk_inverted}, from_cmyk},
};

TEST(DecodeJpeg, EveryColourSpaceGivesRgba) {
    for (const auto& c : jpeg_cases) {
        auto image = decode_bytes(write_jpeg(c.picture));
        ASSERT_TRUE(image) << c.name << ": " << image.error().message();
        EXPECT_EQ(image->width, 3u) << c.name;
        EXPECT_EQ(image->height, 2u) << c.name;
        // Fatal, since largest_difference ignores any samples that one side lacks.
        ASSERT_EQ(image->rgba.size(), c.expected.size()) << c.name;
        // Quality 100 without subsampling leaves only rounding.
        EXPECT_LE(largest_difference(image->rgba, c.expected), 3) << c.name;
        for (std::size_t i = 3; i < image->rgba.size(); i += 4)
            ASSERT_EQ(image->rgba[i], 255) << c.name;
    }
}

// One scan for the DC coefficients, then each AC coefficient of each component in two scans of
// its own (first the high bits, then the last bit): 1 + 63 * 3 * 2 scans.
std::vector<jpeg_scan_info> many_scans() {
    std::vector<jpeg_scan_info> scans = {{3, {0, 1, 2, 0}, 0, 0, 0, 0}};
    for (int component = 0; component < 3; ++component) {
        for (int k = 1; k < 64; ++k) {
            // The numbers after the component list are the first and last coefficient, then the
            // bit position reached before and after the scan. The pair 0, 1 sends coefficient k
            // without its lowest bit, and 1, 0 adds that bit, so the second scan must follow the
            // first.
            scans.push_back({1, {component, 0, 0, 0}, k, k, 0, 1});
            scans.push_back({1, {component, 0, 0, 0}, k, k, 1, 0});
        }
    }
    return scans;
}

TEST(DecodeJpeg, RefusesAFileOfHundredsOfScans) {
    JpegPicture picture{3, 2, JCS_RGB, JCS_YCbCr, rgb_colours};
    // 1 + 378 = 379 scans, well over the limit of 256.
    picture.scans = many_scans();
    EXPECT_EQ(error_of(decode_bytes(write_jpeg(picture))),
              "cannot decode JPEG: more than 256 scans");
    // Half as many are read.
    picture.scans.resize(picture.scans.size() / 2);
    EXPECT_EQ(error_of(decode_bytes(write_jpeg(picture))), "decoded");
}

// A picture large enough for its data to span many blocks.
Bytes gradient(std::uint32_t width, std::uint32_t height) {
    // No value wraps for pictures up to 64 a side; at 32 the largest are 124, 124 and 93.
    Bytes rgb;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x)
            rgb.insert(rgb.end(),
                       {static_cast<std::uint8_t>(x * 4), static_cast<std::uint8_t>(y * 4),
                        static_cast<std::uint8_t>((x ^ y) * 3)});
    }
    return rgb;
}

// Every prefix of a file: either an error or the whole picture, never a crash (the tests run
// under AddressSanitizer) and never a picture with made-up texels.
void expect_prefixes_fail(const Bytes& file, std::size_t signature_length,
                          std::string_view truncated, std::size_t whole_from, const char* name) {
    // The intact file serves as the reference, so a prefix that decodes must give the same texels
    // and not merely the right size.
    const auto complete = decode_bytes(file);
    ASSERT_TRUE(complete) << name;
    for (std::size_t length = 0; length < file.size(); ++length) {
        const Bytes prefix(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
        const auto got = decode_bytes(prefix);
        // The order of the tests matters, as length 0 is also below the signature's length. For a
        // PNG, 1 to 7 bytes are no known format, 8 up to 13 short of the whole are truncated, and
        // the last 12 prefixes decode. For a JPEG whole_from is the file's size, which the loop
        // does not reach, so no prefix may decode.
        const std::string expected = length == 0                 ? "the file is empty"
                                     : length < signature_length ? "not a PNG or JPEG image"
                                     : length >= whole_from      ? "decoded"
                                                                 : std::string(truncated);
        EXPECT_EQ(error_of(got), expected) << name << ", " << length << " of " << file.size();
        if (got) {
            ASSERT_EQ(got->rgba, complete->rgba) << name << ", " << length;
        }
    }
}

TEST(DecodePng, TruncatedFilesAreRefused) {
    const PngPicture rgb{32, 32, PNG_COLOR_TYPE_RGB, 8, gradient(32, 32)};
    PngPicture interlaced = rgb;
    interlaced.interlaced = true;
    for (const auto& [name, picture] :
         {std::pair{"plain", rgb}, std::pair{"interlaced", interlaced}}) {
        const Bytes file = write_png(picture);
        // What follows the pixels, the 12-byte end chunk, is not needed.
        expect_prefixes_fail(file, 8, "PNG image is truncated", file.size() - 12, name);
    }
}

TEST(DecodeJpeg, TruncatedFilesAreRefused) {
    const JpegPicture baseline{32, 32, JCS_RGB, JCS_YCbCr, gradient(32, 32)};
    JpegPicture progressive = baseline;
    progressive.progressive = true;
    for (const auto& [name, picture] :
         {std::pair{"baseline", baseline}, std::pair{"progressive", progressive}}) {
        const Bytes file = write_jpeg(picture);
        // Even the end marker counts: libjpeg reads ahead up to it.
        expect_prefixes_fail(file, 3, "JPEG image is truncated", file.size(), name);
    }
}

// The offset of the frame header's fields (after its marker and length: precision, height,
// width), found by walking the marker segments.
std::size_t frame_header(const Bytes& jpeg) {
    // The first two bytes are the start marker, which has no length field, so the walk begins
    // after it.
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xff) {
        const std::uint8_t marker = jpeg[at + 1];
        // 0xc0 starts a baseline frame and 0xc2 a progressive one. The scan data comes later in
        // the file, so the walk does not have to cross it.
        if (marker == 0xc0 || marker == 0xc2)
            return at + 4;
        // The stored length is big-endian and counts its own two bytes but not the marker's two. A
        // segment of length 16 at offset 2 therefore puts the next marker at 2 + 2 + 16 = 20.
        at += 2 + (std::size_t{jpeg[at + 2]} << 8 | jpeg[at + 3]);
    }
    ADD_FAILURE() << "no frame header";
    // ADD_FAILURE marks the test as failed without leaving the function, so a value still has to
    // be returned.
    return 0;
}

Bytes with_jpeg_size(Bytes jpeg, std::uint16_t width, std::uint16_t height) {
    const std::size_t header = frame_header(jpeg);
    // The file stores the height before the width, the reverse of the parameters, with the high
    // byte first: 60000 is written as 0xea, 0x60.
    jpeg[header + 1] = static_cast<std::uint8_t>(height >> 8);
    jpeg[header + 2] = static_cast<std::uint8_t>(height);
    jpeg[header + 3] = static_cast<std::uint8_t>(width >> 8);
    jpeg[header + 4] = static_cast<std::uint8_t>(width);
    return jpeg;
}

// The header's claim alone refuses a file: these files hold a header and no pixels (or pixels
// for a far smaller picture), so decoding anything would fail differently.
TEST(DecodeLimits, TheHeadersSizeIsCheckedBeforeDecoding) {
    const Bytes small_jpeg = write_jpeg({3, 2, JCS_RGB, JCS_YCbCr, rgb_colours});
    struct Case {
        const char* name;
        Bytes file;
        std::string error;
    };
    // The two limits are tried apart: 16385x1 breaks only the side limit, while 9000x8000 has
    // allowed sides but 72000000 pixels. 16384x4096 is exactly 67108864 pixels with a side of
    // exactly 16384, so both limits are inclusive. The JPEG of 4096x4096 passes the size check and
    // fails later, because its data covers only 3x2.
    const Case cases[] = {
        {"PNG 100000x100000", write_png_header(100000, 100000),
         "image is too large: 100000x100000 pixels (at most 16384 a side and 67108864 in all)"},
        {"PNG 16385x1", write_png_header(16385, 1),
         "image is too large: 16385x1 pixels (at most 16384 a side and 67108864 in all)"},
        {"PNG 9000x8000", write_png_header(9000, 8000),
         "image is too large: 9000x8000 pixels (at most 16384 a side and 67108864 in all)"},
        // Within the limits: taken, and only then found to hold no pixels or too few.
        {"PNG 16384x4096", write_png_header(16384, 4096), "PNG image is truncated"},
        {"JPEG 60000x60000", with_jpeg_size(small_jpeg, 60000, 60000),
         "image is too large: 60000x60000 pixels (at most 16384 a side and 67108864 in all)"},
        {"JPEG 16385x2", with_jpeg_size(small_jpeg, 16385, 2),
         "image is too large: 16385x2 pixels (at most 16384 a side and 67108864 in all)"},
        {"JPEG 4096x4096", with_jpeg_size(small_jpeg, 4096, 4096),
         "cannot decode JPEG: Corrupt JPEG data: premature end of data segment"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_of(decode_bytes(c.file)), c.error) << c.name;
}

TEST(DecodeLimits, TheCallersLimitsApplyToBothFormats) {
    const Bytes png = write_png({3, 2, PNG_COLOR_TYPE_RGB, 8, rgb_colours});
    const Bytes jpeg = write_jpeg({3, 2, JCS_RGB, JCS_YCbCr, rgb_colours});
    struct Case {
        Limits limits;
        std::string error;
    };
    // Limits holds the longest side first, then the pixel count. A 3x2 picture meets {3, 6}
    // exactly, and each of the other rows breaks one of the two.
    const Case cases[] = {
        {{3, 6}, "decoded"},
        {{2, 100}, "image is too large: 3x2 pixels (at most 2 a side and 100 in all)"},
        {{100, 5}, "image is too large: 3x2 pixels (at most 100 a side and 5 in all)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of(decode_bytes(png, c.limits)), c.error) << "PNG";
        EXPECT_EQ(error_of(decode_bytes(jpeg, c.limits)), c.error) << "JPEG";
    }
}

Bytes bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

TEST(Decode, OtherFormatsAreToldByTheirContent) {
    using namespace std::string_view_literals;
    struct Case {
        std::string_view start;
        std::string error;
    };
    const auto unsupported = [](std::string_view name) {
        return fmt::format("unsupported image format {} (only PNG and JPEG are read)", name);
    };
    // The sv suffix keeps the zero bytes, where a plain C string would end at the first. The AVIF
    // literal is split because a hex escape takes in as many hex digits as follow, and the f of
    // ftyp is one. Two formats need a look beyond the first bytes: AVIF's mark comes after a
    // four-byte size, and WebP is told from other RIFF files by the name at offset 8.
    const Case cases[] = {
        {"GIF89a\x03\x00\x02\x00\x80\x00\x00"sv, unsupported("GIF")},
        {"GIF87a\x03\x00\x02\x00"sv, unsupported("GIF")},
        {"BM\x46\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00\x28\x00"sv, unsupported("BMP")},
        {"RIFF\x24\x00\x00\x00WEBPVP8 "sv, unsupported("WebP")},
        {"DDS \x7c\x00\x00\x00"sv, unsupported("DDS")},
        {"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n"sv, unsupported("Radiance HDR")},
        {"\xabKTX 11\xbb\r\n\x1a\n"sv, unsupported("KTX")},
        {"qoif\x00\x00\x00\x03"sv, unsupported("QOI")},
        {"II*\x00\x08\x00\x00\x00"sv, unsupported("TIFF")},
        {"MM\x00*\x00\x00\x00\x08"sv, unsupported("TIFF")},
        {"\x00\x00\x00\x1c"
         "ftypavif\x00\x00\x00\x00"sv,
         unsupported("AVIF")},
        // A RIFF file of another kind, a PNG signature cut short, text, nothing.
        {"RIFF\x24\x00\x00\x00WAVEfmt "sv, "not a PNG or JPEG image"},
        {"\x89PNG\r\n"sv, "not a PNG or JPEG image"},
        {"<svg xmlns=\"http://www.w3.org/2000/svg\"/>"sv, "not a PNG or JPEG image"},
        {""sv, "the file is empty"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_of(decode_bytes(bytes_of(c.start))), c.error) << c.start;
}

TEST(Decode, DamagedFilesGiveTheLibrariesReason) {
    Bytes png = write_png({3, 2, PNG_COLOR_TYPE_RGB, 8, rgb_colours});
    // The checksum starts right after the interlace byte at 28. The header's fields stay as they
    // were, so the mismatch is the one thing wrong.
    png[29] ^= 0x01;  // the header's checksum
    EXPECT_EQ(error_of(decode_bytes(png)), "cannot decode PNG: IHDR: CRC error");

    Bytes jpeg = write_jpeg({3, 2, JCS_RGB, JCS_YCbCr, rgb_colours});
    // frame_header points at the precision itself. JPEG knows 12-bit samples, so this is a
    // well-formed claim that the library turns down, not a garbled header.
    jpeg[frame_header(jpeg)] = 12;  // the sample precision
    EXPECT_EQ(error_of(decode_bytes(jpeg)),
              "cannot decode JPEG: Unsupported JPEG data precision 12");
}

// Every byte of small files broken in turn: an error or a picture of consistent size, never a
// crash or a stray read (the tests run under AddressSanitizer).
TEST(Decode, SurvivesEveryDamagedByte) {
    // Thousands of damaged files would flood the log, so the records are held back while this
    // object lives.
    log::HoldRecords quiet;
    const std::pair<const char*, Bytes> files[] = {
        {"PNG", write_png({8, 8, PNG_COLOR_TYPE_RGB, 8, gradient(8, 8)})},
        {"palette PNG", write_png({3,
                                   2,
                                   PNG_COLOR_TYPE_PALETTE,
                                   2,
                                   {0b0001'1000, 0b1110'0100},
                                   {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {10, 20, 30}},
                                   {0, 128}})},
        {"JPEG", write_jpeg({8, 8, JCS_RGB, JCS_YCbCr, gradient(8, 8)})},
        {"progressive JPEG", write_jpeg({8, 8, JCS_RGB, JCS_YCbCr, gradient(8, 8), true})},
    };
    for (const auto& [name, file] : files) {
        for (std::size_t at = 0; at < file.size(); ++at) {
            // The lowest bit, the highest bit and all bits: a byte of 0x03 becomes 0x02, 0x83 and
            // 0xfc, so a count or length is tried slightly off as well as far off.
            for (const std::uint8_t flip : {0x01, 0x80, 0xff}) {
                Bytes damaged = file;
                damaged[at] ^= flip;
                const auto got = decode_bytes(damaged);
                if (got) {
                    // The damage may hit the stored size, so the data is measured against the
                    // width and height the image reports and not against the original's.
                    ASSERT_EQ(got->rgba.size(), std::size_t{got->width} * got->height * 4)
                        << name << ", byte " << at;
                }
            }
        }
    }
}

// What the libraries have to say goes to the debug log, naming the file, and never straight to
// standard error; nor does a failure end the process.
TEST(Decode, LibraryMessagesStayOffStandardError) {
    PngPicture commented{3, 2, PNG_COLOR_TYPE_RGB, 8, rgb_colours};
    commented.comment = "made by the tests";
    Bytes png = write_png(commented);
    // A broken checksum on the text chunk is only a warning.
    const auto text = std::search(png.begin(), png.end(), "tEXt", "tEXt" + 4);
    ASSERT_NE(text, png.end());
    // A PNG chunk puts a four-byte big-endian length before its type. The two low bytes are enough
    // for so short a comment.
    const std::size_t text_length = std::size_t{text[-2]} << 8 | text[-1];
    // Four bytes of type and then the data lead to the checksum, whose first byte is inverted. In
    // the DamagedFiles test the same fault in the header is an error, as that chunk is essential
    // and text is not.
    text[4 + static_cast<std::ptrdiff_t>(text_length)] ^= 0xff;

    Bytes jpeg = write_jpeg({3, 2, JCS_RGB, JCS_YCbCr, rgb_colours});
    // Stray bytes between markers (after the first segment, JFIF's) are only a warning.
    ASSERT_EQ(jpeg[3], 0xe0);
    // The segment's length field sits at offset 4 and counts itself, so 4 plus its value is where
    // the next marker starts. Bytes put there lie outside both segments.
    const std::size_t after_jfif = 4 + (std::size_t{jpeg[4]} << 8 | jpeg[5]);
    jpeg.insert(jpeg.begin() + static_cast<std::ptrdiff_t>(after_jfif), {0x00, 0x11, 0x22});

    // Held before the decoding starts, so that log records do not reach standard error and the
    // capture sees just what the libraries write there on their own.
    log::HoldRecords held;
    testing::internal::CaptureStderr();
    const auto png_image = decode(png, "commented.png");
    const auto jpeg_image = decode(jpeg, "stray.jpg");
    // 60 bytes end before the text chunk's checksum is complete, so this file adds no warning to
    // the log. The 300 bytes of the JPEG include the stray ones, so its warning appears a second
    // time, under its own name.
    const auto cut_png = decode(Bytes(png.begin(), png.begin() + 60), "cut.png");
    const auto cut_jpeg = decode(Bytes(jpeg.begin(), jpeg.begin() + 300), "cut.jpg");
    const std::string written = testing::internal::GetCapturedStderr();

    EXPECT_EQ(written, "");
    ASSERT_TRUE(png_image) << png_image.error().message();
    EXPECT_EQ(png_image->rgba, opaque(rgb_colours));
    ASSERT_TRUE(jpeg_image) << jpeg_image.error().message();
    EXPECT_LE(largest_difference(jpeg_image->rgba, opaque(rgb_colours)), 3);
    EXPECT_EQ(error_of(cut_png), "PNG image is truncated");
    EXPECT_EQ(error_of(cut_jpeg), "JPEG image is truncated");

    std::vector<std::string> messages;
    for (const auto& record : held.take()) {
        EXPECT_EQ(record.level, log::Level::Debug) << record.message;
        messages.push_back(record.message);
    }
    const std::vector<std::string> expected = {
        "commented.png: libpng: tEXt: CRC error",
        "stray.jpg: libjpeg: Corrupt JPEG data: 3 extraneous bytes before marker 0xdb",
        "cut.jpg: libjpeg: Corrupt JPEG data: 3 extraneous bytes before marker 0xdb",
    };
    // Comparing the whole list also checks the order, which follows the decode calls, and that
    // neither truncation adds a record.
    EXPECT_EQ(messages, expected);
}

// Gives each test a new temporary directory, since gtest builds a fresh fixture object and runs
// SetUp and TearDown around every test. Files made through write, or directly under dir_, go away
// with it.
class ImageFiles : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "duskloom-image-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path write(const char* name, const Bytes& bytes) {
        const fs::path path = dir_ / name;
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // on disk before its path is returned.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    fs::path dir_;
};

// Projects hold PNG data named .jpg and the other way round: the content decides.
TEST_F(ImageFiles, TheContentDecidesNotTheName) {
    const Bytes png = write_png({3, 2, PNG_COLOR_TYPE_RGB, 8, rgb_colours});
    auto from_png = load(write("texture.jpg", png), "texture.jpg");
    ASSERT_TRUE(from_png) << format_report(from_png.error());
    EXPECT_EQ(from_png->rgba, opaque(rgb_colours));

    const Bytes jpeg =
        write_jpeg({3, 2, JCS_GRAYSCALE, JCS_GRAYSCALE, {0, 60, 120, 180, 240, 255}});
    auto from_jpeg = load(write("photo.png", jpeg), "photo.png");
    ASSERT_TRUE(from_jpeg) << format_report(from_jpeg.error());
    EXPECT_LE(largest_difference(from_jpeg->rgba, grey_to_rgba({0, 60, 120, 180, 240, 255})), 3);
}

TEST_F(ImageFiles, FailuresNameTheFileWithTheReasonAsCause) {
    const Bytes png = write_png({3, 2, PNG_COLOR_TYPE_RGB, 8, rgb_colours});
    const fs::path large = dir_ / "large.png";
    {
        // Sparse: nothing is written, the size alone is too large.
        std::ofstream(large, std::ios::binary).put('x');
        // The file must exist before it can be resized, hence the single byte and the stream
        // closed on the line above. One byte past the limit is the smallest size to be refused.
        fs::resize_file(large, max_file_bytes + 1);
    }
    struct Case {
        fs::path path;
        std::string shown_name;
        std::string cause;
    };
    // The directory is shown as "textures", which is not its real name, so the message must come
    // from the name passed in and not from the path. The first 40 bytes of the PNG hold the
    // signature and the 25-byte header chunk, so the file is recognised and found cut only after
    // that.
    const Case cases[] = {
        {dir_ / "missing.png", "missing.png", "No such file or directory (os error 2)"},
        {dir_, "textures", "Is a directory (os error 21)"},
        {large, "large.png", "file is larger than 67108864 bytes"},
        {write("anim.png", bytes_of("GIF89a\x01\x00\x01\x00")), "anim.png",
         "unsupported image format GIF (only PNG and JPEG are read)"},
        {write("cut.png", Bytes(png.begin(), png.begin() + 40)), "cut.png",
         "PNG image is truncated"},
    };
    for (const auto& c : cases) {
        auto got = load(c.path, c.shown_name);
        ASSERT_FALSE(got) << c.shown_name;
        EXPECT_EQ(got.error().message(), "cannot read image " + c.shown_name);
        // Comparing the whole vector requires exactly one cause: load puts its message around the
        // reason and adds no layer between them.
        EXPECT_EQ(got.error().causes(), std::vector<std::string>{c.cause}) << c.shown_name;
    }
}

}  // namespace
}  // namespace duskloom::image
