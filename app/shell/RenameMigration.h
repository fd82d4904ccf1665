#pragma once

#include <filesystem>

#include "base/Log.h"
#include "common/AlertText.h"

namespace korvalin {

class Keychain;

// Takes over the data of the browser's former name at start-up, before
// anything reads the data folders: moves its data and cache folders to ours,
// asks the user to quit it first when it runs, moves its preferences when ours
// are missing or empty, and copies its key for websites' stored encryption
// keys. Decides from what is on disk each time, so it does nothing once there
// is nothing left to take over.
struct RenameMigration {
    static constexpr const char* oldID = "io.vur.Browser";
    static constexpr const char* newID = "io.korvalin.Browser";
    // How long to wait for the former program to quit before asking again.
    static constexpr double quitWaitLimit = 30;
    static constexpr double quitPollInterval = 0.2;

    // The user's base folders, each holding one folder per program.
    struct Folders {
        std::filesystem::path dataHome;
        std::filesystem::path cacheHome;
        std::filesystem::path configHome;
    };

    // What the migration needs of the desktop.
    class Host {
    public:
        virtual ~Host() = default;
        // Whether the former program runs in this session.
        virtual bool formerIsRunning() = 0;
        // Asks the former program to quit.
        virtual void quitFormer() = 0;
        // Lets the main loop run for `seconds`.
        virtual void wait(double seconds) = 0;
        // Shows the alert modally; the index of the chosen button, or -1.
        virtual int ask(const AlertText& alert) = 0;
    };

    enum class Outcome {
        proceed,
        // The user would not quit the former program: end with status 0, nothing moved.
        exit,
    };

    static Outcome run(const Folders& folders, Host& host, Keychain& keychain, Logger logger = Logger());

    static const AlertText& quitAlert();
    static const AlertText& keyAlert();
};

}  // namespace korvalin
