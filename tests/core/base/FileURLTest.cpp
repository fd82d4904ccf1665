/*
 * Checks that a local path survives the trip into a file address and back.
 */
#include <gtest/gtest.h>

#include "base/FileURL.h"
#include "support/ModelFixtures.h"

using namespace korvalin;
using korvalin::fixtures::url;

TEST(FileURLTest, EncodesAndDecodesLocalPaths) {
    URL address = fileURL("/tmp/my files/bär #1.txt");
    // The # must be escaped, or the rest of the name would be read as a fragment.
    EXPECT_EQ(address.absoluteString(), "file:///tmp/my%20files/b%C3%A4r%20%231.txt");
    EXPECT_EQ(filePath(address), std::filesystem::path("/tmp/my files/bär #1.txt"));
    EXPECT_EQ(filePath(url("https://example.com/a.txt")), std::nullopt);
    // Relative paths are taken from the current directory.
    EXPECT_EQ(fileURL("relative.txt"), fileURL(std::filesystem::current_path() / "relative.txt"));
}
