// The process set-up: the stop signals turned into a descriptor, and the mask given back.
#include "process.hpp"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <pthread.h>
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

bool blocked(int signal) {
    sigset_t mask;
    ::pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    return sigismember(&mask, signal) == 1;
}

// A stop signal makes the descriptor readable instead of ending the process; once the object has
// gone, the mask is what it was and the signal that arrived is not delivered late.
TEST(StopSignals, ASignalMakesTheDescriptorReadableAndTheMaskComesBack) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        {
            auto signals = SignalDescriptor::install({SIGTERM, SIGINT}, "SIGTERM and SIGINT");
            ASSERT_TRUE(signals) << format_report(signals.error());
            EXPECT_TRUE(blocked(SIGTERM));
            EXPECT_TRUE(blocked(SIGINT));
            ASSERT_EQ(::raise(signal), 0);
            pollfd readable{.fd = (*signals)->fd(), .events = POLLIN, .revents = 0};
            EXPECT_EQ(::poll(&readable, 1, 0), 1);
        }
        EXPECT_FALSE(blocked(SIGTERM));
        EXPECT_FALSE(blocked(SIGINT));
    }
}

// From now on the kernel refuses to make a signalfd (EPERM) and allows everything else.
bool refuse_signalfd() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_signalfd4, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{.len = sizeof filter / sizeof filter[0], .filter = filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// When the descriptor cannot be made, the set-up fails and the signals it blocked are unblocked
// again: a later SIGTERM must still end the process.
TEST(StopSignalsDeathTest, ADescriptorThatCannotBeMadeLeavesTheMaskAsItWas) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto install_without_signalfd = [] {
        if (!refuse_signalfd())
            std::_Exit(2);
        auto signals = SignalDescriptor::install({SIGTERM, SIGINT}, "SIGTERM and SIGINT");
        if (signals)
            std::_Exit(3);
        std::fprintf(stderr, "%s; %s\n", signals.error().message().c_str(),
                     blocked(SIGTERM) || blocked(SIGINT) ? "still blocked" : "unblocked");
        std::_Exit(0);
    };
    EXPECT_EXIT(install_without_signalfd(), ::testing::ExitedWithCode(0),
                "^cannot handle SIGTERM and SIGINT: Operation not permitted; unblocked\n$");
}

}  // namespace
}  // namespace duskloom::process
