// Entry of the tests that start with nothing initialised, as the program does: a private home
// and GoogleTest only.
#include "private_home.h"

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv) {
    const testsupport::PrivateHome home;
    if (!home.error().empty()) {
        std::fprintf(stderr, "%s\n", home.error().c_str());
        return 2;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
