// The main of every test program. GoogleTest passes a run whose filter selects nothing; a rerun
// meant for some cases (the double-byte ones, say) that finds none has lost them, so it fails.
#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    if (result == 0 && ::testing::UnitTest::GetInstance()->test_to_run_count() == 0) {
        std::fprintf(stderr, "no test was selected\n");
        return 1;
    }
    return result;
}
