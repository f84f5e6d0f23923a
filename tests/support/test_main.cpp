// The main of every test program. Tests that run the program's start-up in this process start
// shader checks of it as the program does, through /proc/self/exe: such a process is a check,
// not a test run.
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "base/background.hpp"
#include "check/child.hpp"

int main(int argc, char** argv) {
    if (const auto status = duskloom::check::run_if_asked())
        return *status;
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    // As in the program: work still running on a thread of its own must not see the libraries
    // torn down under it.
    if (duskloom::running_background_tasks() > 0) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
