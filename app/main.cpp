#include <glib.h>

#include <csignal>

#include "shell/BrowserApplication.h"

int main(int argc, char* argv[]) {
    // Writing to a closed pipe (a helper process that went away) must not end the browser.
    std::signal(SIGPIPE, SIG_IGN);
    // The name the desktop shows for us (window lists, notifications).
    g_set_application_name("Korvalin");
    korvalin::BrowserApplication application(korvalin::AppPaths::standard());
    return application.run(argc, argv);
}
