// The process set-up: the stop signals' handlers, installed and taken out again.
#include "process.hpp"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

namespace duskloom::process {
namespace {

// A handler of the test's, to tell whether it is back in place.
void earlier_handler(int) {}

void set_handler(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(::sigaction(signal, &action, nullptr), 0);
}

void (*current_handler(int signal))(int) {
    struct sigaction action {};
    ::sigaction(signal, nullptr, &action);
    return action.sa_handler;
}

TEST(StopSignals, ASignalMakesTheDescriptorReadableAndTheEarlierHandlersComeBack) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        set_handler(SIGTERM, &earlier_handler);
        set_handler(SIGINT, &earlier_handler);
        {
            auto signals = StopSignals::install();
            ASSERT_TRUE(signals) << format_report(signals.error());
            EXPECT_NE(current_handler(signal), &earlier_handler);
            ASSERT_EQ(::raise(signal), 0);
            pollfd readable{.fd = (*signals)->fd(), .events = POLLIN, .revents = 0};
            EXPECT_EQ(::poll(&readable, 1, 0), 1);
            EXPECT_EQ(StopSignals::received(), signal);
        }
        EXPECT_EQ(current_handler(SIGTERM), &earlier_handler);
        EXPECT_EQ(current_handler(SIGINT), &earlier_handler);
    }
    set_handler(SIGTERM, SIG_DFL);
    set_handler(SIGINT, SIG_DFL);
}

// From now on the kernel refuses to change SIGINT's handler (EPERM) and allows everything else.
bool refuse_sigint_handlers() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_rt_sigaction, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SIGINT, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{.len = sizeof filter / sizeof filter[0], .filter = filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// When SIGINT's handler cannot go in, the set-up fails, and SIGTERM's, which already went in,
// is taken out again: a later SIGTERM must not write into a pipe that is gone.
TEST(StopSignalsDeathTest, AHandlerThatCannotGoInTakesTheOtherOutAgain) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto install_without_sigint = [] {
        set_handler(SIGTERM, &earlier_handler);
        if (!refuse_sigint_handlers())
            std::_Exit(2);
        auto signals = StopSignals::install();
        if (signals)
            std::_Exit(3);
        std::fprintf(stderr, "%s; SIGTERM's handler %s\n", signals.error().message().c_str(),
                     current_handler(SIGTERM) == &earlier_handler ? "is back" : "is not back");
        std::_Exit(0);
    };
    EXPECT_EXIT(install_without_sigint(), ::testing::ExitedWithCode(0),
                "^cannot handle SIGTERM and SIGINT: Operation not permitted; SIGTERM's handler "
                "is back\n$");
}

}  // namespace
}  // namespace duskloom::process
