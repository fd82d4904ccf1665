// From install to active for a content blocker at the guaranteed number of
// static rules (30,000 rules, more than 100,000 domain entries): the time from
// loading the extension until all its engine filters are on the pages, first
// with an empty filter store (translated and compiled) and then again with the
// store as the first run left it (translated, then loaded without compiling).
// usage (under a display): content_blocker_bench [ROUNDS=3]

#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "extensions/engine/WebKitController.h"
#include "support/ContentBlockerRuleset.h"

using namespace korvalin;
using Clock = std::chrono::steady_clock;

namespace {

bool runUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(600)) {
    auto end = Clock::now() + limit;
    while (!done() && Clock::now() < end) g_main_context_iteration(nullptr, TRUE);
    return done();
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    gtk_init();
    char* temporary = g_dir_make_tmp("content-blocker-bench-XXXXXX", nullptr);
    std::filesystem::path folder(temporary);
    g_free(temporary);

    auto ruleset = testing::contentBlockerRuleset("127.0.0.1", "localhost");
    UUID id = UUID::random();
    auto package = folder / "package";
    std::filesystem::create_directories(package);
    std::ofstream(package / "rules.json") << ruleset.rules.dump();
    std::ofstream(package / "manifest.json") << R"({"manifest_version": 3, "name": "Blocker", "version": "1",
  "permissions": ["declarativeNetRequest"], "host_permissions": ["<all_urls>"],
  "declarative_net_request": {"rule_resources": [{"id": "main", "enabled": true, "path": "rules.json"}]}})";
    std::printf("ruleset: %zu rules, %zu domain entries\n", ruleset.rules.size(), ruleset.domainEntries);

    auto session = webkit_network_session_new((folder / "data").c_str(), (folder / "cache").c_str());
    for (int round = 0; round < rounds; ++round) {
        // A fresh controller each round; the filter store stays in the Profile's folder.
        auto engine =
            std::make_unique<WebKitController>(session, ExtensionStorageDatabase::inMemory(), folder / "unpacked");
        auto context = engine->makeContext(engine->readExtension(package, id), id, id.string());
        for (const char* name : {"declarativeNetRequest"})
            context->setPermissionStatus(Extension::Permission::named(name),
                                         engine::PermissionState::grantedExplicitly);
        context->setPermissionStatus(Extension::Permission::sites("<all_urls>"),
                                     engine::PermissionState::grantedExplicitly);
        auto start = Clock::now();
        engine->load(context);
        bool active = runUntil([&] { return engine->netRequestFilters().identifiers().count(id.string()) > 0; });
        auto took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        auto filters = active ? engine->netRequestFilters().identifiers()[id.string()].size() : 0;
        std::printf("install to active, %s store: %.0f ms (%zu filters)%s\n", round == 0 ? "empty" : "filled", took,
                    filters, active ? "" : " NOT ACTIVE");
        engine->unload(context);
    }
    g_object_unref(session);
    std::filesystem::remove_all(folder);
    return 0;
}
