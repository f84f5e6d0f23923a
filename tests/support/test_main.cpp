// The main of every test program. Tests that run the program's start-up in this process start
// shader checks of it as the program does, through /proc/self/exe: such a process is a check,
// not a test run.
#include <gtest/gtest.h>

#include "check/child.hpp"

int main(int argc, char** argv) {
    if (const auto status = duskloom::check::run_if_asked())
        return *status;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
