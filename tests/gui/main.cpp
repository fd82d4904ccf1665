#include <gtest/gtest.h>
#include <gtk/gtk.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no display.
    if (!testing::GTEST_FLAG(list_tests)) gtk_init();
    return RUN_ALL_TESTS();
}
