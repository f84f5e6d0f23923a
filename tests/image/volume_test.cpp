/*
 * Checks the volume reader against small files built in memory, the loader against files in a
 * temporary folder, and the noise volumes against fixed bytes. volume_file lays out a header with
 * put32 and appends a predictable byte pattern, so the tests can work out each expected voxel
 * instead of storing it. The refusal table compares whole messages, so a change of wording or of
 * the order of the parser's checks shows up here.
 */
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "image/volume.hpp"

namespace duskloom::image {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends the value low byte first, whatever the machine's own byte order: 0x0104 becomes 04 01 00
// 00.
void put32(Bytes& bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A volume file as the site writes them, with `voxels` bytes after the header.
Bytes volume_file(std::uint32_t width, std::uint32_t height, std::uint32_t depth,
                  std::uint32_t channels_layout_format, std::size_t voxels) {
    // The magic is four bytes, its zero included; with four 32-bit fields after it the header
    // comes to 20 bytes.
    Bytes bytes{'B', 'I', 'N', 0};
    put32(bytes, width);
    put32(bytes, height);
    put32(bytes, depth);
    // One field packs three things: channels in the lowest byte, layout in the next, format in the
    // upper 16 bits. 0x000a0001 is thus 1 channel, layout 0, format 10.
    put32(bytes, channels_layout_format);
    // As 7 is odd, the pattern repeats only after 256 bytes, so shorter runs hold no value twice
    // and a shifted or swapped voxel is noticed. `voxels` is independent of the sides, which lets
    // a test build a file whose length contradicts its header.
    for (std::size_t i = 0; i < voxels; ++i)
        bytes.push_back(static_cast<std::uint8_t>(i * 7 + 3));
    return bytes;
}

TEST(ParseVolume, ReadsVoxelsOfOneToFourChannels) {
    for (std::uint32_t channels = 1; channels <= 4; ++channels) {
        // Three different sides, so that a reader mixing up two of them fails.
        const std::size_t count = 3 * 2 * 5 * channels;
        auto volume = parse_volume(volume_file(3, 2, 5, channels, count));
        ASSERT_TRUE(volume.has_value()) << volume.error().message();
        EXPECT_EQ(volume->width, 3u);
        EXPECT_EQ(volume->height, 2u);
        EXPECT_EQ(volume->depth, 5u);
        EXPECT_EQ(volume->channels, channels);
        ASSERT_EQ(volume->voxels.size(), count);
        // In the file's order: x fastest, then y, then z.
        for (std::size_t i = 0; i < count; ++i)
            ASSERT_EQ(volume->voxels[i], static_cast<std::uint8_t>(i * 7 + 3)) << i;
    }
    // A layout byte other than 0 says nothing the voxels' order depends on.
    EXPECT_TRUE(parse_volume(volume_file(1, 1, 1, 0x0104, 4)).has_value());
}

TEST(ParseVolume, RefusesWhatIsNotAWholeVolume) {
    struct Case {
        std::string what;
        Bytes bytes;
        std::string expected;
    };
    Bytes wrong_magic = volume_file(1, 1, 1, 1, 1);
    // Spoils only the fourth byte: "BIN" alone is not enough, the zero after it counts too.
    wrong_magic[3] = ' ';
    Bytes short_header = volume_file(1, 1, 1, 1, 1);
    // One byte less than the header needs, with the magic still intact.
    short_header.resize(19);
    // The cases with bad sides or too many voxels carry no voxel bytes, so their messages appear
    // only if the limits are checked before the file's length.
    const Case cases[] = {
        {"empty", {}, "a volume file has a 20-byte header; this file has 0 bytes"},
        {"short header", short_header,
         "a volume file has a 20-byte header; this file has 19 bytes"},
        {"wrong magic", wrong_magic, "not a volume file (it does not start with \"BIN\")"},
        {"no channels", volume_file(1, 1, 1, 0, 0),
         "a volume has 1 to 4 channels; this one says 0"},
        {"five channels", volume_file(1, 1, 1, 5, 5),
         "a volume has 1 to 4 channels; this one says 5"},
        {"floats", volume_file(1, 1, 1, 0x000a0001, 4),
         "volumes of 32-bit floats are not supported (only 8-bit voxels)"},
        {"unknown format", volume_file(1, 1, 1, 0x00070001, 1),
         "unknown voxel format 7 (only 0, 8-bit voxels, is read)"},
        {"empty side", volume_file(4, 0, 4, 1, 0),
         "volume of 4x0x4 voxels: each side must be 1 to 2048"},
        {"side too long", volume_file(2049, 1, 1, 1, 0),
         "volume of 2049x1x1 voxels: each side must be 1 to 2048"},
        // Sides whose product overflows 32 bits.
        {"huge sides", volume_file(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 4, 0),
         "volume of 4294967295x4294967295x4294967295 voxels: each side must be 1 to 2048"},
        {"too many voxels", volume_file(2048, 2048, 2048, 4, 0),
         "volume of 2048x2048x2048 voxels of 4 channels is too large (34359738368 bytes, at "
         "most 268435456)"},
        {"voxels short", volume_file(2, 2, 2, 4, 31),
         "a volume of 2x2x2 voxels of 4 channels needs 32 bytes of voxels; the file holds 31"},
        {"voxels long", volume_file(2, 2, 2, 1, 9),
         "a volume of 2x2x2 voxels of 1 channels needs 8 bytes of voxels; the file holds 9"},
    };
    for (const Case& c : cases) {
        auto volume = parse_volume(c.bytes);
        // A case that is wrongly accepted ends the test, since there is no error to read then; a
        // wrong message lets the other cases run.
        ASSERT_FALSE(volume.has_value()) << c.what;
        EXPECT_EQ(volume.error().message(), c.expected) << c.what;
    }
}

// Gives each test a fresh folder of its own and removes it with its contents afterwards.
class VolumeFiles : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "duskloom-volume-XXXXXX").string();
        // mkdtemp replaces the X's in place, so it needs a writable string; dir_ is set only once
        // the folder exists.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

TEST_F(VolumeFiles, LoadsAFileAndNamesItInErrors) {
    const auto good = dir_ / "good.bin";
    const Bytes bytes = volume_file(2, 2, 2, 1, 8);
    // 20 bytes of header and 8 voxels. The temporary stream closes at the end of the statement, so
    // the file is complete before it is loaded.
    std::ofstream(good, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(8 + 20));
    auto volume = load_volume(good, "good.bin");
    ASSERT_TRUE(volume.has_value()) << volume.error().message();
    EXPECT_EQ(volume->voxels.size(), 8u);

    // The error carries the name passed as second argument, not the path that was opened.
    auto missing = load_volume(dir_ / "none.bin", "none.bin");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message(), "cannot read volume none.bin");

    // Sparse: a file claiming 6 GiB is refused without reading it.
    const auto huge = dir_ / "huge.bin";
    // Four bytes, to include the string's terminating zero and so the whole magic.
    std::ofstream(huge, std::ios::binary).write("BIN", 4);
    ASSERT_EQ(::truncate(huge.c_str(), 6ll * 1024 * 1024 * 1024), 0);
    auto refused = load_volume(huge, "huge.bin");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "cannot read volume huge.bin");
    // The limit in the message is the largest volume, 268435456 bytes, plus the 20-byte header
    // plus 1.
    EXPECT_EQ(refused.error().causes(),
              std::vector<std::string>{"file is larger than 268435477 bytes"});

    // A folder named like a volume file.
    std::filesystem::create_directories(dir_ / "folder.bin");
    EXPECT_FALSE(load_volume(dir_ / "folder.bin", "folder.bin").has_value());
}

TEST(NoiseVolume, IsFixedUniformAndOfTheChannelsAsked) {
    const Volume grey = noise_volume(false);
    const Volume rgba = noise_volume(true);
    EXPECT_EQ(grey.width, 32u);
    EXPECT_EQ(grey.height, 32u);
    EXPECT_EQ(grey.depth, 32u);
    EXPECT_EQ(grey.channels, 1u);
    EXPECT_EQ(rgba.channels, 4u);
    ASSERT_EQ(grey.voxels.size(), 32u * 32 * 32);
    ASSERT_EQ(rgba.voxels.size(), 32u * 32 * 32 * 4);
    EXPECT_EQ(noise_volume(true).voxels, rgba.voxels);
    // The same stream as the noise texture's: its first texel is 212, 234, 104, 236.
    EXPECT_EQ((Bytes{rgba.voxels.begin(), rgba.voxels.begin() + 4}), (Bytes{212, 234, 104, 236}));
    // Both volumes start with the same bytes, but here they are four voxels of one channel rather
    // than one voxel of four.
    EXPECT_EQ((Bytes{grey.voxels.begin(), grey.voxels.begin() + 4}), (Bytes{212, 234, 104, 236}));
    // 512 of each value in the RGBA volume on average; a fair source strays by about 23.
    std::vector<int> counts(256);
    for (std::uint8_t value : rgba.voxels)
        ++counts[value];
    // The bounds lie 112 either side of 512, nearly five times the usual straying. The bytes are
    // fixed, so the outcome does not vary between runs.
    for (int value = 0; value < 256; ++value) {
        EXPECT_GT(counts[value], 400) << value;
        EXPECT_LT(counts[value], 624) << value;
    }
}

}  // namespace
}  // namespace duskloom::image
