#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/init.h>

#include "shell/DesktopStyle.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no display.
    if (!testing::GTEST_FLAG(list_tests)) {
        gtk_init();
        // The C++ widgets need their wrappers registered, as an application would do.
        Gtk::init_gtkmm_internals();
        // Windows under test look as they do in the browser.
        korvalin::adoptDesktopStyle();
    }
    return RUN_ALL_TESTS();
}
