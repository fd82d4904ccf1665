// Writes a saved state for the start-up benchmark: a default Profile and TABS
// tabs in 10 Spaces, every hidden tab idle for up to an hour (well inside the
// archive period, so the launch archives nothing).
// usage: make_saved_state DATA_FOLDER [TABS=1000]

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include "../BenchState.h"
#include "base/Clock.h"
#include "storage/AppDatabase.h"

using namespace korvalin;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: make_saved_state DATA_FOLDER [TABS=1000]\n";
        return 2;
    }
    try {
        int tabs = argc > 2 ? std::stoi(argv[2]) : 1000;
        AppDatabase database = AppDatabase::open(std::filesystem::path(argv[1]) / "app.sqlite");
        Profile profile{UUID::random(), "Default", true};
        database.save(profile);
        Date anHourAgo = systemClock()().adding(-3600);
        database.save(bench::makeState(tabs, profile.id, 0, anHourAgo), std::nullopt);
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "make_saved_state: " << error.what() << "\n";
        return 1;
    }
}
