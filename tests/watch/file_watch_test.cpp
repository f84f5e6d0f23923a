// Changes to a shader's files as editors make them, seen through a real inotify descriptor on
// real files: a write in place, a new file renamed over the old, a delete and create, a link
// pointed elsewhere, and changes beside the files that do not count.
#include "watch/file_watch.hpp"

#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace duskloom::watch {
namespace {

namespace fs = std::filesystem;

class FileWatchTest : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("duskloom-watch-" + std::to_string(::getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "shaders");
        fs::create_directories(dir_ / "other");
    }
    void TearDown() override { fs::remove_all(dir_); }

    void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

    // Whether the watch reports a change within a moment; what came is taken either way.
    static bool changed(FileWatch& watch) {
        pollfd ready{.fd = watch.fd(), .events = POLLIN, .revents = 0};
        bool any = false;
        while (::poll(&ready, 1, 100) == 1)
            any = watch.take_changes() || any;
        return any;
    }

    fs::path dir_;
};

TEST_F(FileWatchTest, EveryWayOfSavingCountsAndNeighboursDoNot) {
    const auto shader = dir_ / "shaders" / "main.glsl";
    const auto picture = dir_ / "other" / "noise.png";
    write(shader, "a");
    write(picture, "p");
    auto watch = FileWatch::create();
    ASSERT_TRUE(watch) << watch.error().message();
    const std::vector<fs::path> files = {shader, picture};
    watch->watch(files);
    EXPECT_FALSE(changed(*watch));

    write(shader, "written in place");
    EXPECT_TRUE(changed(*watch));

    write(dir_ / "shaders" / ".main.glsl.swp", "x");
    write(dir_ / "other" / "unrelated.txt", "x");
    EXPECT_FALSE(changed(*watch));

    write(dir_ / "shaders" / "main.glsl.new", "renamed over");
    fs::rename(dir_ / "shaders" / "main.glsl.new", shader);
    EXPECT_TRUE(changed(*watch));

    fs::remove(shader);
    write(shader, "created again");
    EXPECT_TRUE(changed(*watch));

    write(picture, "a picture of the project");
    EXPECT_TRUE(changed(*watch));

    // Watching other files drops the earlier ones.
    const std::vector<fs::path> only_picture = {picture};
    watch->watch(only_picture);
    write(shader, "no longer watched");
    EXPECT_FALSE(changed(*watch));
}

TEST_F(FileWatchTest, ALinkAndWhatItNamesAreBothWatched) {
    const auto first = dir_ / "shaders" / "first.glsl";
    const auto second = dir_ / "other" / "second.glsl";
    const auto link = dir_ / "current.glsl";
    write(first, "1");
    write(second, "2");
    fs::create_symlink("shaders/first.glsl", link);

    const std::vector<fs::path> files = {link};
    const auto targets = watch_targets(files, dir_);
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets.at(dir_), std::set<std::string>{"current.glsl"});
    EXPECT_EQ(targets.at(dir_ / "shaders"), std::set<std::string>{"first.glsl"});

    auto watch = FileWatch::create();
    ASSERT_TRUE(watch);
    watch->watch(files);
    write(first, "edited through the link");
    EXPECT_TRUE(changed(*watch));

    // Pointed elsewhere as `ln -sf` does it: a new link renamed over the old.
    fs::create_symlink("other/second.glsl", dir_ / "current.glsl.tmp");
    fs::rename(dir_ / "current.glsl.tmp", link);
    EXPECT_TRUE(changed(*watch));
}

// A checkout or a backup put back deletes the shader's folder and makes it again: watched afresh,
// the folder is watched for while it is gone, and its files once it is back.
TEST_F(FileWatchTest, AFolderThatGoesAndComesBackIsWatchedAgain) {
    const auto shader = dir_ / "shaders" / "main.glsl";
    write(shader, "a");
    auto watch = FileWatch::create();
    ASSERT_TRUE(watch);
    const std::vector<fs::path> files = {shader};
    watch->watch(files);

    fs::remove_all(dir_ / "shaders");
    EXPECT_TRUE(changed(*watch));
    watch->watch(files);
    fs::create_directories(dir_ / "shaders" / "deeper");
    EXPECT_TRUE(changed(*watch));
    write(shader, "back");
    watch->watch(files);
    write(shader, "edited");
    EXPECT_TRUE(changed(*watch));

    // Gone two folders deep: watched from the first one above that is there.
    const auto nested = dir_ / "a" / "b" / "nested.glsl";
    const std::vector<fs::path> nested_files = {nested};
    watch->watch(nested_files);
    write(dir_ / "unrelated.txt", "x");
    EXPECT_FALSE(changed(*watch));
    fs::create_directories(dir_ / "a");
    EXPECT_TRUE(changed(*watch));
    watch->watch(nested_files);
    fs::create_directories(dir_ / "a" / "b");
    EXPECT_TRUE(changed(*watch));
    watch->watch(nested_files);
    write(nested, "here");
    EXPECT_TRUE(changed(*watch));
}

TEST(WatchTargets, RelativePathsAndLinkedFoldersAndLoops) {
    const auto dir = fs::temp_directory_path() / ("duskloom-targets-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "real");
    std::ofstream(dir / "real" / "a.glsl") << "a";
    fs::create_directory_symlink("real", dir / "linked");
    fs::create_symlink("loop2", dir / "loop1");
    fs::create_symlink("loop1", dir / "loop2");

    const std::vector<fs::path> files = {"linked/a.glsl", "loop1", "missing/b.glsl"};
    const auto targets = watch_targets(files, dir);
    EXPECT_EQ(targets.at(dir / "linked"), std::set<std::string>{"a.glsl"});
    EXPECT_EQ(targets.at(dir / "real"), std::set<std::string>{"a.glsl"});
    // A loop of links ends; both links are watched.
    EXPECT_EQ(targets.at(dir), (std::set<std::string>{"loop1", "loop2"}));
    EXPECT_EQ(targets.at(dir / "missing"), std::set<std::string>{"b.glsl"});
    fs::remove_all(dir);
}

}  // namespace
}  // namespace duskloom::watch
