// Runs every saved fuzz input (seeds and the inputs of faults found) through
// its target, so that no fault comes back unnoticed in builds without clang.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "fuzz/FuzzTargets.h"

namespace korvalin::fuzz {

namespace {

// Carries a failed check out of a target, so that it ends the run of one input and not the whole
// test program.
struct Failure : std::logic_error {
    using std::logic_error::logic_error;
};

}  // namespace

// Defined outside the unnamed namespaces because the targets, compiled from other files, link to
// it through require().
void fail(const char* what) { throw Failure(what); }

namespace {

std::vector<std::uint8_t> contents(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

class FuzzCorpusTest : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzCorpusTest, SavedInputsPass) {
    auto folder = std::filesystem::path(KORVALIN_FUZZ_CORPUS) / GetParam().name;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.is_regular_file()) files.push_back(entry.path());
    // A directory is listed in no fixed order; sorting reports failures in the same order on each
    // run.
    std::sort(files.begin(), files.end());
    // A folder without inputs fails here, as the loop below would otherwise pass with nothing
    // tried.
    ASSERT_FALSE(files.empty()) << folder;
    for (const auto& file : files) {
        auto bytes = contents(file);
        try {
            GetParam().run(bytes);
        } catch (const Failure& failure) {
            // Adding a failure does not leave the loop, so the files after this one still run.
            ADD_FAILURE() << file.filename() << ": " << failure.what();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzCorpusTest, ::testing::ValuesIn(targets), [](const auto& info) {
    std::string name(info.param.name);
    // GoogleTest takes only letters, digits and underscores in these names: "match-pattern"
    // becomes "match_pattern".
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});

}  // namespace
}  // namespace korvalin::fuzz
