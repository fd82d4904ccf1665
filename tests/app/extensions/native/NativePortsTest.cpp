/*
 * Connects fake ports through NativePorts and checks which requests get a native host or the
 * built-in relay, and which are refused. The fixture's connect() looks up the extension by context
 * and gives back the completion's error, where no value means success. Tests alter the `extension`
 * member between calls, and ports.count() shows how many connections are being served. Host
 * manifests are real files in a temporary folder, and one of them starts the echo program.
 */
#include <gtest/gtest.h>

#include <csignal>

#include "app/extensions/native/FakeMessagePort.h"
#include "extensions/NativeMessaging.h"
#include "extensions/native/NativePorts.h"
#include "gui/MainLoop.h"
#include "support/TempFolder.h"

namespace korvalin {
namespace {

using apptest::FakeMessagePort;
using apptest::TempFolder;
using guitest::runUntil;
using Json = nlohmann::json;

constexpr const char* storeID = "abcdefghijklmnopabcdefghijklmnop";

class NativePortsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::signal(SIGPIPE, SIG_IGN);
        extension.chromeWebStoreID = storeID;
        extension.allowed = {Extension::Permission::named("nativeMessaging")};
        auto manifest = [&](const std::string& name, const std::string& path) {
            folder.write("hosts/" + name + ".json",
                         Json{{"name", name}, {"path", path}, {"type", "stdio"}, {"allowed_origins", {NativeMessaging::origin(storeID)}}}
                             .dump());
        };
        manifest("io.korvalin.echo", KORVALIN_ECHO_HOST);
        // This manifest is valid but names a program that does not exist, so the lookup succeeds
        // and the start fails.
        manifest("io.korvalin.missing", (folder / "no-such-program").string());
    }

    // Connects a new port to `name` for the context "ctx"; gives the completion's error.
    std::optional<std::string> connect(const std::optional<std::string>& name) {
        port = std::make_shared<FakeMessagePort>(name);
        // The marker tells a completion that never ran from one that reported success. The lambda
        // refers to this local variable, so the completion has to run before connect() returns.
        std::optional<std::string> result = "not called";
        ports.connector()("ctx", port, [&](const std::optional<std::string>& error) { result = error; });
        return result;
    }

    TempFolder folder;
    Extension extension;
    std::vector<std::string> logged;
    // Declared after the folder, extension and log it uses, so it is built after them and
    // destroyed before them. The lookup returns the extension as it is at that moment, and knows
    // no context but "ctx". Of the two manifest folders, the fixture writes only to the second, so
    // a host must be found past the first.
    NativePorts ports{[this](const std::string& context) -> std::optional<Extension> {
                          if (context != "ctx") return std::nullopt;
                          return extension;
                      },
                      {folder / "empty", folder / "hosts"},
                      Logger([this](LogLevel, std::string_view category, std::string_view message) {
                          logged.push_back(std::string(category) + ": " + std::string(message));
                      })};
    std::shared_ptr<FakeMessagePort> port;
};

TEST_F(NativePortsTest, HostsAndTheRelayServeStoreExtensionsWithThePermission) {
    ASSERT_EQ(connect("io.korvalin.echo"), std::nullopt);
    EXPECT_EQ(ports.count(), 1u);
    port->post("hi");
    ASSERT_TRUE(runUntil([&] { return !port->received.empty(); }));
    EXPECT_EQ(port->received[0]["argv"], Json::array({"chrome-extension://abcdefghijklmnopabcdefghijklmnop/"}));
    port->disconnectFromExtension();
    // The count drops within the disconnect call, without a turn of the main loop.
    EXPECT_EQ(ports.count(), 0u);

    // Neither relay name has a manifest in the folder, so these are served without a host program.
    for (const char* relay : {"korvalin.websocket", "vur.websocket"}) {
        ASSERT_EQ(connect(relay), std::nullopt) << relay;
        EXPECT_EQ(ports.count(), 1u);
        port->disconnectFromExtension();
        EXPECT_EQ(ports.count(), 0u);
    }
}

TEST_F(NativePortsTest, EverythingElseGetsTheMissingFileError) {
    auto permission = Extension::Permission::named("nativeMessaging");
    // Each case departs in one respect from a set-up that would connect. In "permission refused"
    // the permission is still in `allowed`, so a refusal outweighs a grant.
    struct Case {
        const char* what;
        std::function<void(Extension&)> change;
        std::optional<std::string> name;
    } cases[] = {
        {"not from the store", [](Extension& e) { e.chromeWebStoreID.reset(); }, "korvalin.websocket"},
        {"permission not granted", [](Extension& e) { e.allowed.clear(); }, "io.korvalin.echo"},
        {"permission not granted, relay", [](Extension& e) { e.allowed.clear(); }, "korvalin.websocket"},
        {"permission refused", [&](Extension& e) { e.refused = {permission}; }, "io.korvalin.echo"},
        {"no host name", [](Extension&) {}, std::nullopt},
        {"no manifest", [](Extension&) {}, "io.korvalin.other"},
        {"invalid name", [](Extension&) {}, "IO.korvalin.echo"},
    };
    for (const auto& c : cases) {
        // The changes act on the shared member, so it is restored after each case to keep one from
        // affecting the next.
        auto kept = extension;
        c.change(extension);
        EXPECT_EQ(connect(c.name), NativeMessaging::missingHostError) << c.what;
        EXPECT_EQ(ports.count(), 0u) << c.what;
        EXPECT_EQ(port->messageHandler, nullptr) << c.what;  // nothing serves it
        extension = kept;
    }
    // Refusals of this kind are answered to the extension but leave nothing in the log.
    EXPECT_TRUE(logged.empty());
}

TEST_F(NativePortsTest, AHostThatCannotStartIsLoggedAndReported) {
    auto error = connect("io.korvalin.missing");
    ASSERT_TRUE(error);
    // The extension gets the actual start error here, and the log line carries the same text after
    // the host's name.
    EXPECT_NE(*error, NativeMessaging::missingHostError);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], "WebExtensions: Starting native host io.korvalin.missing failed: " + *error);
    EXPECT_EQ(ports.count(), 0u);
}

}  // namespace
}  // namespace korvalin
