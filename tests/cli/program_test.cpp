// Runs the built program and checks what it prints and how it ends.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class Program : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "duskloom-cli-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // Starts `file` with exactly `argv` (argv[0] included); output goes through files.
    Outcome run(const std::vector<std::string>& argv, const std::string& file = DUSKLOOM_PROGRAM) {
        const fs::path out = dir_ / "stdout";
        const fs::path err = dir_ / "stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        std::vector<char*> raw;
        for (const auto& arg : argv)
            raw.push_back(const_cast<char*>(arg.c_str()));
        raw.push_back(nullptr);

        Outcome outcome;
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, file.c_str(), &actions, nullptr, raw.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(spawned, 0);
        if (spawned != 0)
            return outcome;
        int wstatus = 0;
        EXPECT_EQ(waitpid(pid, &wstatus, 0), pid);
        EXPECT_TRUE(WIFEXITED(wstatus)) << "ended by signal";
        outcome.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
        outcome.out = slurp(out);
        outcome.err = slurp(err);
        return outcome;
    }

    fs::path dir_;
};

TEST_F(Program, HelpAndVersionGoToStdout) {
    auto help = run({"duskloom", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out.rfind("Run a GLSL/WGSL fragment shader as a fullscreen Wayland layer "
                             "surface\n\nUsage: duskloom [OPTIONS] <OUTPUT> <SHADER_FILE>\n",
                             0),
              0u)
        << help.out;
    EXPECT_TRUE(help.out.ends_with("  -V, --version        Print version\n")) << help.out;

    auto version = run({"duskloom", "-V"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "duskloom 0.1.4\n");
    EXPECT_EQ(version.err, "");
}

TEST_F(Program, RenamedLinkShowsItsNameInUsageButNotInVersion) {
    const fs::path link = dir_ / "my-wall";
    fs::create_symlink(DUSKLOOM_PROGRAM, link);

    auto help = run({link.string(), "-h"}, link.string());
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("\nUsage: my-wall [OPTIONS] <OUTPUT> <SHADER_FILE>\n"),
              std::string::npos)
        << help.out;

    auto version = run({link.string(), "--version"}, link.string());
    EXPECT_EQ(version.out, "duskloom 0.1.4\n");
}

TEST_F(Program, ParseErrorGoesToStderrWithStatus2) {
    auto none = run({"duskloom"});
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err,
              "error: the following required arguments were not provided:\n"
              "  <OUTPUT>\n  <SHADER_FILE>\n\n"
              "Usage: duskloom [OPTIONS] <OUTPUT> <SHADER_FILE>\n\n"
              "For more information, try '--help'.\n");

    auto fps = run({"duskloom", "all", "x.wgsl", "--fps=-1"});
    EXPECT_EQ(fps.status, 2);
    EXPECT_EQ(fps.err.rfind("error: invalid value '-1' for '--fps <FPS>': ", 0), 0u) << fps.err;
}

TEST_F(Program, BadLayerIsReportedBeforeTheShaderIsRead) {
    auto outcome = run({"duskloom", "all", (dir_ / "missing.wgsl").string(), "--layer", "Foo"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err,
              "Error: unknown layer 'foo' (valid: background, bottom, top, overlay)\n");
}

TEST_F(Program, UnreadableShaderFileIsReportedWithItsCause) {
    const std::string path = (dir_ / "missing.wgsl").string();
    auto outcome = run({"duskloom", "HDMI-A-1", path, "--layer", "TOP"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    const std::string head = "Error: failed to read shader file: " + path + "\n\nCaused by:\n    ";
    EXPECT_EQ(outcome.err.rfind(head, 0), 0u) << outcome.err;
    EXPECT_NE(outcome.err.find("No such file or directory"), std::string::npos) << outcome.err;
    EXPECT_TRUE(outcome.err.ends_with("\n"));
}

TEST_F(Program, ArbitraryArgumentBytesNeverCrash) {
    std::string all_bytes;
    for (int b = 1; b < 256; ++b)
        all_bytes.push_back(static_cast<char>(b));
    for (const auto& argv : std::vector<std::vector<std::string>>{
             {"duskloom", all_bytes, "s"},
             {"duskloom", "o", "s", "--layer", all_bytes},
             {"duskloom", "o", "s", "--fps", all_bytes},
             {"duskloom", "-" + all_bytes},
             {"duskloom", "--" + all_bytes},
             {all_bytes},
         }) {
        auto outcome = run(argv);
        EXPECT_EQ(outcome.status, 2) << outcome.err;
        EXPECT_EQ(outcome.err.rfind("error: ", 0), 0u) << outcome.err;
    }
}

}  // namespace
