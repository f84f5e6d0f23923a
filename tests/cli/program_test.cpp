// Runs the built program and checks what it prints and how it ends.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

// POSIX leaves the declaration of this variable to the program. environment_with reads it to build
// the child's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// What a finished child left behind. The status stays -1 if the child did not start or did not
// exit normally, a value no real exit status can have, since those run from 0 to 255.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Gives an empty string for a file that does not exist. finish relies on this when a stream was
// closed or sent elsewhere, since no file is created for it then.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string first_line(const std::string& text) {
    // Without a newline find returns npos, and substr then yields the whole text.
    return text.substr(0, text.find('\n'));
}

// Not a speed check: it only keeps a program that hangs from hanging the test.
constexpr auto hang_limit = std::chrono::seconds(30);

// How to start the program.
struct Launch {
    // Includes argv[0], which is free to differ from the file that is started.
    std::vector<std::string> argv;
    // Used as a path as it stands: posix_spawn, unlike posix_spawnp, does not search PATH.
    std::string file = DUSKLOOM_PROGRAM;
    // Standard descriptors the program starts without.
    std::vector<int> closed = {};
    // Standard output or error go to these descriptors instead of into files.
    int stdout_fd = -1;
    int stderr_fd = -1;
    // "NAME=value" sets a variable, a bare "NAME" removes it.
    std::vector<std::string> environment = {};
};

// Copies this process's environment with the changes applied. Variables named in a change are left
// out of the copy first, then those with a value are appended, so a name that is replaced does not
// occur twice. For example, "DUSKLOOM_LOG=trace" replaces an inherited value, while the bare
// "WAYLAND_SOCKET" only removes one.
std::vector<std::string> environment_with(const std::vector<std::string>& changes) {
    // A bare name has no "=", so find gives npos and the entry itself is the name.
    const auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        if (std::ranges::none_of(changes,
                                 [&](const auto& c) { return name_of(c) == name_of(text); }))
            result.emplace_back(text);
    }
    for (const auto& change : changes)
        if (change.find('=') != std::string::npos)
            result.push_back(change);
    return result;
}

// Makes the null-terminated pointer array that posix_spawn expects. The pointers refer to the
// strings' own storage, so the strings must outlive the result and must not be changed or moved
// meanwhile.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> raw;
    for (auto& text : strings)
        raw.push_back(text.data());
    raw.push_back(nullptr);
    return raw;
}

// Gives each test a directory of its own and the means to start the program in two steps. spawn
// starts a child and finish waits for it and collects its output; between them a test can talk to
// the running program. Both use the same two files in the directory, so one child has to be
// finished before the next is spawned.
class Program : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "duskloom-cli-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs a writable buffer, and the
        // string holds the real name afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        // With an error code remove_all does not throw for file system errors, so a failed cleanup
        // does not fail the test.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // Starts the program as described, with SIGPIPE at its default as a shell would leave it;
    // standard output and error go into files unless closed. Returns the child's id, or -1.
    pid_t spawn(Launch launch) {
        const fs::path out = dir_ / "stdout";
        const fs::path err = dir_ / "stderr";
        // A test may start several children. Without this, a run whose stream is closed or
        // redirected would appear to have printed what the run before it wrote.
        fs::remove(out);
        fs::remove(err);
        const auto is_closed = [&](int fd) { return std::ranges::count(launch.closed, fd) > 0; };

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child performs the actions in the order they are added. Closing comes first, so a
        // descriptor that is both closed and redirected ends up redirected.
        for (int fd : launch.closed)
            posix_spawn_file_actions_addclose(&actions, fd);
        // The copy made by dup2 does not inherit the close-on-exec flag. The tests create their
        // pipe and socket ends with that flag, so the child keeps descriptor 1 but not the
        // original.
        if (launch.stdout_fd >= 0)
            posix_spawn_file_actions_adddup2(&actions, launch.stdout_fd, 1);
        else if (!is_closed(1))
            posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0600);
        if (launch.stderr_fd >= 0)
            posix_spawn_file_actions_adddup2(&actions, launch.stderr_fd, 2);
        else if (!is_closed(2))
            posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0600);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        // The signal set has no effect without this flag. An ignored SIGPIPE is inherited through
        // exec, so a test runner that ignores it would otherwise change what the child does.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

        // The strings and the pointer arrays are separate locals because posix_spawn reads through
        // the pointers; a temporary vector of strings would leave them dangling.
        auto environment = environment_with(launch.environment);
        auto raw_environment = pointers(environment);
        auto raw_argv = pointers(launch.argv);
        pid_t pid = -1;
        // Returns the error number itself and does not report it through errno.
        const int spawned = posix_spawn(&pid, launch.file.c_str(), &actions, &attributes,
                                        raw_argv.data(), raw_environment.data());
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(spawned, 0);
        return spawned == 0 ? pid : -1;
    }

    // Waits for the child (killing it if it hangs) and collects what it wrote.
    Outcome finish(pid_t pid) {
        Outcome outcome;
        // A negative id must not go further: waitpid with -1 waits for any child, and kill with -1
        // signals every process it may reach.
        if (pid < 0)
            return outcome;
        const auto deadline = std::chrono::steady_clock::now() + hang_limit;
        int wstatus = 0;
        // With WNOHANG the result is 0 while the child still runs. Its id once it has ended, or -1
        // on an error, leaves the loop.
        while (waitpid(pid, &wstatus, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the program did not end; killing it";
                kill(pid, SIGKILL);
                // Collects the killed child, so that no zombie remains and wstatus describes its
                // end for the checks that follow.
                waitpid(pid, &wstatus, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // An end by signal is a failure in every test that calls finish, whatever status the test
        // goes on to expect.
        EXPECT_TRUE(WIFEXITED(wstatus))
            << "ended by signal " << (WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0);
        outcome.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
        // Read only after the child has ended, when everything it wrote is in the files.
        outcome.out = slurp(dir_ / "stdout");
        outcome.err = slurp(dir_ / "stderr");
        return outcome;
    }

    // Starts `file` with exactly `argv` (argv[0] included) and waits for it to end.
    Outcome run(const std::vector<std::string>& argv, const std::string& file = DUSKLOOM_PROGRAM) {
        return finish(spawn({.argv = argv, .file = file}));
    }

    // Holds the child's "stdout" and "stderr" files as well as the files, links and sockets a test
    // makes.
    fs::path dir_;
};

TEST_F(Program, HelpAndVersionGoToStdout) {
    auto help = run({"duskloom", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    // rfind with position 0 can match only at the very start, so a result of 0 means that the text
    // begins with this.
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
    // The link is both the file started and argv[0], so its name is the one the program sees.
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
    // Status 2 marks a command line that cannot be parsed. Failures after parsing, such as a bad
    // layer name or an unreadable file, end with 1.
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
    // Both the layer and the shader file are wrong. The exact text below shows that the layer is
    // checked first and that nothing about the file is added.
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
    // Ends with the indentation of the first cause. The wording after it is not fixed, so only the
    // system's text for the missing file is searched for.
    const std::string head = "Error: failed to read shader file: " + path + "\n\nCaused by:\n    ";
    EXPECT_EQ(outcome.err.rfind(head, 0), 0u) << outcome.err;
    EXPECT_NE(outcome.err.find("No such file or directory"), std::string::npos) << outcome.err;
    EXPECT_TRUE(outcome.err.ends_with("\n"));
}

TEST_F(Program, ArbitraryArgumentBytesNeverCrash) {
    std::string all_bytes;
    // Starts at 1 because a zero byte would end the argument, which is passed as a C string.
    for (int b = 1; b < 256; ++b)
        all_bytes.push_back(static_cast<char>(b));
    // The bytes go in turn through each way an argument is read: as a positional, as the value of
    // either option, as a short and a long option, and as the program path. In the last case the
    // missing positionals are the error.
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

// The variables that start the program's own shader check, set by anyone else, change nothing:
// not in a file's output, nor in a socket's made by a parent that is not the program.
TEST_F(Program, TheCheckModeIsTheProgramsOwn) {
    // The file is not created, so the normal way for this run to end is the read error checked
    // below.
    const std::string shader = (dir_ / "missing.frag").string();
    for (const std::string mode : {"glsl", "wgsl", "1", ""}) {
        SCOPED_TRACE(mode);
        const std::vector<std::string> variables = {"DUSKLOOM_SHADER_CHECK=" + mode,
                                                    "DUSKLOOM_SHADER_CHECK_NAME=x.frag",
                                                    "DUSKLOOM_SHADER_CHECK_PIPELINE=1"};
        auto help = finish(spawn({.argv = {"duskloom", "--help"}, .environment = variables}));
        EXPECT_EQ(help.status, 0);
        EXPECT_TRUE(help.out.starts_with("Run a GLSL/WGSL fragment shader")) << help.out;

        auto missing =
            finish(spawn({.argv = {"duskloom", "all", shader}, .environment = variables}));
        EXPECT_EQ(missing.status, 1);
        EXPECT_EQ(first_line(missing.err), "Error: failed to read shader file: " + shader);

        // A socket as standard output is the second setting to cover, as the runs above write into
        // files.
        int ends[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        const pid_t pid = spawn(
            {.argv = {"duskloom", "--version"}, .stdout_fd = ends[1], .environment = variables});
        // The child has its own copy. While this one stayed open, the read below would not see the
        // end of the stream.
        close(ends[1]);
        std::string said;
        char buffer[256];
        for (ssize_t count; (count = read(ends[0], buffer, sizeof buffer)) > 0;)
            said.append(buffer, static_cast<std::size_t>(count));
        close(ends[0]);
        EXPECT_EQ(finish(pid).status, 0);
        // Exactly the version line: a record or other extra bytes in the socket would show up
        // here.
        EXPECT_EQ(said, "duskloom 0.1.4\n");
    }
}

TEST_F(Program, RefusesShaderFilesThatCannotBeReadWhole) {
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so a
    // plain open would hang the program.
    const fs::path fifo = dir_ / "no-writer.frag";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Sparse: 300 MB without using the disk.
    const fs::path big = dir_ / "big.wgsl";
    {
        const int fd = open(big.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, 300 * 1000 * 1000), 0);
        close(fd);
    }
    const fs::path directory = dir_ / "dir.wgsl";
    fs::create_directory(directory);

    // Each path exists but fails in its own way: /dev/zero has no end, the FIFO has no writer, the
    // big file holds 300,000,000 bytes, and a directory has no contents to read as a file.
    for (const fs::path& path : {fs::path("/dev/zero"), fifo, big, directory}) {
        SCOPED_TRACE(path);
        auto outcome = run({"duskloom", "all", path.string()});
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(first_line(outcome.err), "Error: failed to read shader file: " + path.string());
        EXPECT_NE(outcome.err.find("\nCaused by:\n    "), std::string::npos) << outcome.err;
    }
}

TEST_F(Program, AStreamWithoutReaderDoesNotEndTheProgramBySignal) {
    struct Case {
        int fd;
        std::vector<std::string> argv;
        int status;
    };
    // On standard error, the filter warning is a log line and the report that follows is the
    // program's last words.
    const Case cases[] = {
        {2, {"duskloom", "all", (dir_ / "missing.frag").string()}, 1},
        {1, {"duskloom", "--help"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fd);
        int ends[2];
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
        // With the read end gone before the child starts, its first write already fails. Under the
        // default action SIGPIPE would then end it, which finish reports as a failure.
        close(ends[0]);
        Launch launch{.argv = c.argv, .environment = {"DUSKLOOM_LOG=x=loud"}};
        (c.fd == 1 ? launch.stdout_fd : launch.stderr_fd) = ends[1];
        const pid_t pid = spawn(std::move(launch));
        close(ends[1]);
        EXPECT_EQ(finish(pid).status, c.status);
    }
}

// A listening socket stands in for the compositor: the program connects, sends its first
// requests and waits for replies that never come, until the socket is closed.
class FakeDisplay {
  public:
    explicit FakeDisplay(fs::path path) : path_(std::move(path)) {
        listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        // Each step runs only if the one before it succeeded. The result is kept for bound(), so
        // that the test can assert on it.
        bound_ =
            listener_ >= 0 &&
            bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            listen(listener_, 1) == 0;
    }
    // A copy would close the same descriptors and remove the same socket file a second time.
    FakeDisplay(const FakeDisplay&) = delete;
    FakeDisplay& operator=(const FakeDisplay&) = delete;
    ~FakeDisplay() {
        hang_up();
        if (listener_ >= 0)
            close(listener_);
        // Closing a socket leaves its file in place, and bind fails on an existing path. Removing
        // it lets the next round of a loop use the same name.
        if (bound_)
            unlink(path_.c_str());
    }
    bool bound() const { return bound_; }

    // Accepts the client and reads the header of its first request: object id and the word
    // holding size and opcode.
    std::array<std::uint32_t, 2> first_request() {
        // Starts as zeros, which are returned if nobody connects or the client sends nothing. No
        // valid request has object id 0, so the test's checks then fail.
        std::array<std::uint32_t, 2> header{};
        if (!wait_readable(listener_))
            return header;
        client_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        std::size_t got = 0;
        // A stream may deliver the 8 bytes in pieces, so reading goes on from where it stopped
        // until the header is full, the client closes, or the wait runs out.
        while (got < sizeof header && client_ >= 0 && wait_readable(client_)) {
            const ssize_t n =
                read(client_, reinterpret_cast<char*>(header.data()) + got, sizeof header - got);
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        return header;
    }

    void hang_up() {
        if (client_ >= 0)
            close(client_);
        // Makes a second call harmless: the destructor calls this again after a test has already
        // hung up.
        client_ = -1;
    }

  private:
    static bool wait_readable(int fd) {
        pollfd entry{.fd = fd, .events = POLLIN, .revents = 0};
        const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(hang_limit);
        // poll gives 1 when the descriptor has data or was hung up, 0 when the time is over and -1
        // on an error, so only the first counts as readable.
        return poll(&entry, 1, static_cast<int>(limit.count())) == 1;
    }

    fs::path path_;
    int listener_ = -1;
    int client_ = -1;
    bool bound_ = false;
};

// Where the child's descriptor `fd` leads, as /proc shows it.
std::string link_target(pid_t pid, int fd) {
    std::error_code error;
    const fs::path link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    // A failure comes back as text in parentheses, so the comparison in the test fails and shows
    // the reason.
    const auto target = fs::read_symlink(link, error);
    return error ? "(" + error.message() + ")" : target.string();
}

TEST_F(Program, ClosedStandardStreamsAreReopenedOnDevNull) {
    const fs::path shader = dir_ / "sky.wgsl";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the program starts.
    std::ofstream(shader) << "@fragment fn main() {}\n";

    // A new descriptor takes the lowest free number. If the program left 2 closed, its display
    // connection could become descriptor 2 and log lines would be sent to the compositor.
    for (const std::vector<int>& closed :
         {std::vector{2}, std::vector{0, 1}, std::vector{0, 1, 2}}) {
        SCOPED_TRACE(testing::PrintToString(closed));
        FakeDisplay display(dir_ / "wayland-test");
        ASSERT_TRUE(display.bound());
        // The display name is relative, so the client looks for it in XDG_RUNTIME_DIR.
        // WAYLAND_SOCKET is removed because libwayland prefers it over the name. The trace level
        // asks for log text that could end up in the wrong stream.
        const pid_t pid = spawn(
            {.argv = {"duskloom", "all", shader.string()},
             .closed = closed,
             .environment = {"XDG_RUNTIME_DIR=" + dir_.string(), "WAYLAND_DISPLAY=wayland-test",
                             "WAYLAND_SOCKET", "DUSKLOOM_LOG=trace"}});
        ASSERT_GT(pid, 0);

        // wl_display (object 1) get_registry (opcode 1, 12 bytes): the stream carries requests
        // only, no log text.
        const auto header = display.first_request();
        EXPECT_EQ(header[0], 1u);
        // The upper 16 bits hold the size and the lower 16 the opcode: 12 * 65536 + 1 = 786433.
        EXPECT_EQ(header[1], (12u << 16) | 1u);
        // This has to come before hang_up: the program is still waiting for a reply, so its
        // entries under /proc exist.
        for (int fd : closed)
            EXPECT_EQ(link_target(pid, fd), "/dev/null") << "descriptor " << fd;

        // Ends the program's wait for replies. The lost connection must lead to a normal exit with
        // status 1.
        display.hang_up();
        auto outcome = finish(pid);
        EXPECT_EQ(outcome.status, 1);
        // With descriptor 2 closed at the start the report went to /dev/null, and there is no file
        // to check.
        if (std::ranges::count(closed, 2) == 0) {
            EXPECT_EQ(outcome.err.rfind("Error: ", 0), 0u) << outcome.err;
        }
    }
}

}  // namespace
