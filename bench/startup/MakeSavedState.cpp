// Writes a saved state for the start-up benchmark: a default Profile and TABS
// tabs in 10 Spaces, every hidden tab idle for up to an hour (well inside the
// archive period, so the launch archives nothing), and EXTENSIONS installed
// copies of the benchmark extension (a worker and a content script each).
// usage: make_saved_state DATA_FOLDER [TABS=1000] [EXTENSIONS=0]

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include "../BenchState.h"
#include "../extensions/BenchExtension.h"
#include "base/Clock.h"
#include "storage/AppDatabase.h"

using namespace korvalin;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: make_saved_state DATA_FOLDER [TABS=1000] [EXTENSIONS=0]\n";
        return 2;
    }
    try {
        std::filesystem::path folder(argv[1]);
        int tabs = argc > 2 ? std::stoi(argv[2]) : 1000;
        int extensions = argc > 3 ? std::stoi(argv[3]) : 0;
        AppDatabase database = AppDatabase::open(folder / "app.sqlite");
        Profile profile{UUID::random(), "Default", true};
        database.save(profile);
        Date anHourAgo = systemClock()().adding(-3600);
        database.save(bench::makeState(tabs, profile.id, 0, anHourAgo), std::nullopt);
        for (int n = 0; n < extensions; ++n) {
            Extension extension{.id = UUID::random(), .name = "Bench extension " + std::to_string(n)};
            extension.allowed = {Extension::Permission::named("storage"),
                                 Extension::Permission::sites("http://127.0.0.1/*")};
            bench::writeBenchExtension(folder / "Extensions" / extension.id.string());
            database.save(extension, profile.id);
        }
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "make_saved_state: " << error.what() << "\n";
        return 1;
    }
}
