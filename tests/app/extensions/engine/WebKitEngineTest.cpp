/*
 * Builds a folder of unpacked extensions on disk, has WebKitEngine forget all but one, and checks
 * which folders remain.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "extensions/engine/WebKitEngine.h"

namespace korvalin::apptest {
namespace {

TEST(WebKitEngineTest, ForgettingExtensionsDeletesOnlyTheUnpackedCopiesOfTheOthers) {
    std::filesystem::path folder = std::filesystem::temp_directory_path() / ("unpacked-" + UUID::random().string());
    std::filesystem::path unpacked = folder / "Unpacked";
    UUID kept = UUID::random(), gone = UUID::random();
    for (const UUID& id : {kept, gone}) {
        // Each copy has a file and a subfolder, so deleting it has to be recursive.
        std::filesystem::create_directories(unpacked / id.string() / "images");
        std::ofstream(unpacked / id.string() / "manifest.json") << "{}";
    }
    // This name is not a UUID, so the folder belongs to no extension and must survive although it
    // is not in the kept set.
    std::filesystem::create_directories(unpacked / "notes");
    WebKitEngine engine(folder / "Data", unpacked);
    engine.forgetExtensionsExcept({kept});
    EXPECT_TRUE(std::filesystem::exists(unpacked / kept.string() / "manifest.json"));
    EXPECT_FALSE(std::filesystem::exists(unpacked / gone.string()));
    EXPECT_TRUE(std::filesystem::exists(unpacked / "notes"));
    // Nothing unpacked yet is nothing to do.
    WebKitEngine(folder / "Data", folder / "Missing").forgetExtensionsExcept({});
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace korvalin::apptest
