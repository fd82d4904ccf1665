#include <csignal>

#include "shell/BrowserApplication.h"

int main(int argc, char* argv[]) {
    // Writing to a closed pipe (a helper process that went away) must not end the browser.
    std::signal(SIGPIPE, SIG_IGN);
    korvalin::BrowserApplication application(korvalin::AppPaths::standard());
    return application.run(argc, argv);
}
