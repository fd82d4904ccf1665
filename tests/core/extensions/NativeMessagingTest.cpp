/*
 * Checks the two halves of native messaging: the framing of messages as bytes, and the search for
 * a host's manifest. frame puts a four-byte length before a message, and Reader keeps unfinished
 * bytes between reads until a frame is whole. The lookup tests write manifests into numbered
 * folders below a temporary one and check which program path host picks for a name and an origin.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "extensions/NativeMessaging.h"
#include "support/TempFolder.h"

namespace korvalin {
namespace {

using apptest::TempFolder;
namespace NM = NativeMessaging;
using Messages = std::vector<std::string>;

// Only for messages that frame accepts, since its result is dereferenced unchecked.
std::string framed(const std::string& message) { return *NM::frame(message); }

TEST(NativeMessagingTest, FramesCarryALittleEndianLength) {
    // The explicit count is needed: built from the pointer alone, the string would end at the
    // first zero byte.
    EXPECT_EQ(framed(""), std::string("\0\0\0\0", 4));
    EXPECT_EQ(framed("\"hi\""), std::string("\x04\0\0\0\"hi\"", 8));
    // 0x010203 is 66051 bytes. The lowest byte comes first, so the header reads 03 02 01 00.
    EXPECT_EQ(framed(std::string(0x010203, 'x')).substr(0, 4), std::string("\x03\x02\x01\0", 4));
}

TEST(NativeMessagingTest, ReaderCutsFramesAcrossReads) {
    NM::Reader reader;
    // Two frames in one read, in order.
    EXPECT_EQ(reader.read(framed("1") + framed("[2]")), (Messages{"1", "[2]"}));
    // A frame split over reads arrives with its last byte; 3 stray bytes wait.
    auto whole = framed("{\"a\":1}");
    // The frame has 11 bytes, 4 of header and 7 of text. The cuts deliver 3 bytes of the header,
    // then its last byte with 4 bytes of text, then the remaining 3.
    EXPECT_EQ(reader.read(whole.substr(0, 3)), Messages{});
    EXPECT_EQ(reader.read(whole.substr(3, 5)), Messages{});
    EXPECT_EQ(reader.read(whole.substr(8)), Messages{"{\"a\":1}"});
    // A frame of length 0 is an empty message.
    EXPECT_EQ(reader.read(framed("")), Messages{""});
    // Empty input: the host closed its output.
    EXPECT_EQ(reader.read(""), std::nullopt);
}

TEST(NativeMessagingTest, ReaderRefusesFramesOverOneMebibyte) {
    NM::Reader exact;
    auto largest = std::string(NM::maxHostMessage, 'a');
    // A message of exactly the limit must still pass.
    auto got = exact.read(framed(largest));
    ASSERT_TRUE(got);
    ASSERT_EQ(got->size(), 1u);
    EXPECT_EQ(got->front().size(), NM::maxHostMessage);

    // The complete message before the oversized header goes too.
    NM::Reader over;
    // The header reads 0x00100001, one more than a mebibyte. No body follows, so the length alone
    // has to cause the refusal.
    EXPECT_EQ(over.read(framed("1") + std::string("\x01\x00\x10\x00", 4)), std::nullopt);
}

TEST(NativeMessagingTest, HostNames) {
    for (const char* name : {"a_1.b2", "x", "io.korvalin.echo"}) EXPECT_TRUE(NM::isHostName(name)) << name;
    for (const char* name : {"", "A", "a.B", "a-b", "a..b", ".a", "a.", "a/b", "a b"})
        EXPECT_FALSE(NM::isHostName(name)) << name;
}

class HostLookupTest : public ::testing::Test {
protected:
    TempFolder folder;
    // Declared after folder because members are initialised in the order of declaration and these
    // paths are built from it.
    std::vector<std::filesystem::path> folders{folder / "1", folder / "2", folder / "3"};
    const std::string origin = NM::origin("abcdefghijklmnopabcdefghijklmnop");

    void manifest(int number, const std::string& name, const std::string& text) {
        folder.write(std::to_string(number) + "/" + name + ".json", text);
    }
    static std::string manifestText(const std::string& path, const std::string& origin,
                                    const std::string& type = "stdio", const std::string& name = "a.host") {
        return nlohmann::json{{"name", name}, {"path", path}, {"type", type}, {"allowed_origins", {origin}}}.dump();
    }
};

TEST_F(HostLookupTest, FirstMatchingManifestWins) {
    EXPECT_EQ(origin, "chrome-extension://abcdefghijklmnopabcdefghijklmnop/");
    // Folder 2 is missing; folder 1 lists another origin.
    manifest(1, "a.host", manifestText("/bin/one", "chrome-extension://other/"));
    manifest(3, "a.host", manifestText("/bin/three", origin));
    EXPECT_EQ(NM::host("a.host", origin, folders), std::filesystem::path("/bin/three"));
}

TEST_F(HostLookupTest, ManifestsThatFailAreSkipped) {
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"relative path", manifestText("bin/host", origin)},
        {"type not stdio", manifestText("/bin/host", origin, "socket")},
        {"another host's name", manifestText("/bin/host", origin, "stdio", "other.host")},
        {"no name", R"({"path":"/bin/host","type":"stdio","allowed_origins":["chrome-extension://abcdefghijklmnopabcdefghijklmnop/"]})"},
        {"no path", R"({"type":"stdio","allowed_origins":[]})"},
        {"origins not strings", R"({"path":"/bin/host","type":"stdio","allowed_origins":[1]})"},
        {"not JSON", "{"},
    };
    for (const auto& c : cases) {
        // Replaces the manifest of the case before, so folder 1 holds just the one under test.
        manifest(1, "a.host", c.text);
        EXPECT_EQ(NM::host("a.host", origin, folders), std::nullopt) << c.what;
        // With a good manifest in the next folder, the bad one must be passed over and not end the
        // search.
        manifest(2, "a.host", manifestText("/bin/two", origin));
        EXPECT_EQ(NM::host("a.host", origin, folders), std::filesystem::path("/bin/two")) << c.what;
        // Otherwise the next case would find /bin/two where it expects nothing.
        std::filesystem::remove(folder / "2" / "a.host.json");
    }
}

TEST_F(HostLookupTest, InvalidNamesAreNeverLookedUp) {
    // The manifest repeats the requested name, and from folder 2 the name ../1/host leads straight
    // to it, so the lookup can only fail by refusing the name itself.
    folder.write("1/host.json", manifestText("/bin/host", origin, "stdio", "../1/host"));
    // Folder 2 has to exist for a path through it and back up to resolve.
    std::filesystem::create_directories(folder / "2");
    EXPECT_EQ(NM::host("../1/host", origin, {folder / "2"}), std::nullopt);
    folder.write("1/Host.json", manifestText("/bin/host", origin, "stdio", "Host"));
    EXPECT_EQ(NM::host("Host", origin, folders), std::nullopt);
}

TEST(NativeMessagingTest, DefaultFoldersInOrder) {
    auto folders = NM::defaultHostFolders();
    // Must stop the test on a mismatch, as the entries are indexed below.
    ASSERT_EQ(folders.size(), 4u);
    std::filesystem::path config(g_get_user_config_dir());
    EXPECT_EQ(folders[0], config / "google-chrome/NativeMessagingHosts");
    EXPECT_EQ(folders[1], config / "chromium/NativeMessagingHosts");
    EXPECT_EQ(folders[2], "/etc/opt/chrome/native-messaging-hosts");
    EXPECT_EQ(folders[3], "/etc/chromium/native-messaging-hosts");
}

}  // namespace
}  // namespace korvalin
