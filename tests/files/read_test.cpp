/*
 * Checks the two bounded readers against real descriptors and paths: content comes back whole up
 * to the limit, and anything else comes back as an error whose message gives the reason.
 */
#include "files/read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace duskloom::files {
namespace {

namespace fs = std::filesystem;

TEST(ReadAtMost, StopsAtTheLimitWhateverTheFileClaims) {
    // /dev/zero never ends.
    const int zero = ::open("/dev/zero", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(zero, 0);
    // The limit has to be applied to the bytes as they arrive, since a loop that waits for the end
    // of this device would not finish.
    auto endless = read_at_most(zero, 100 * 1000);
    ::close(zero);
    ASSERT_FALSE(endless.has_value());
    EXPECT_EQ(endless.error().message(), "file is larger than 100000 bytes");
}

// Each reader gives its own limit (the shader loader and the compile cache differ).
TEST(ReadRegularFile, TakesFilesUpToTheCallersLimitAndRefusesTheRest) {
    std::string pattern = (fs::temp_directory_path() / "duskloom-files-XXXXXX").string();
    // mkdtemp overwrites the six X in place, so pattern holds the real directory name afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    const fs::path file = dir / "ten";
    std::ofstream(file, std::ios::binary) << "0123456789";
    const fs::path fifo = dir / "fifo";
    // No writer ever opens this pipe, so a plain blocking open for reading would hang the test
    // instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    struct Case {
        fs::path path;
        std::size_t limit;
        std::string content_or_cause;
        bool read;
    };
    const Case cases[] = {
        {file, 10, "0123456789", true},
        {file, 1000, "0123456789", true},
        {file, 9, "file is larger than 9 bytes", false},
        {fifo, 1000, "not a regular file (a named pipe)", false},
        {dir, 1000, "Is a directory (os error 21)", false},
        {dir / "missing", 1000, "No such file or directory (os error 2)", false},
    };
    for (const auto& c : cases) {
        auto got = read_regular_file(c.path, c.limit);
        ASSERT_EQ(got.has_value(), c.read) << c.path << " " << c.limit;
        EXPECT_EQ(got ? *got : got.error().message(), c.content_or_cause) << c.path;
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace duskloom::files
