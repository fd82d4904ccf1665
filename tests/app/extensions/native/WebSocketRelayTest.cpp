/*
 * Drives a WebSocketRelay from both ends: a fake message port plays the extension and a local echo
 * server plays the remote side, so JSON messages can be compared with the frames they become.
 * SetUp makes the relay, openAndWait brings it to did-open, and a test then posts messages or acts
 * on the server's connection. Answers travel through the main loop, so they are awaited with
 * runUntil before they are checked. The callback given to the relay counts in endings and drops
 * the fixture's pointer. The last two tests call closeCode and closeReason directly and need no
 * connection.
 */
#include "extensions/native/WebSocketRelay.h"

#include <gtest/gtest.h>

#include "app/extensions/native/EchoSocketServer.h"
#include "app/extensions/native/FakeMessagePort.h"
#include "gui/MainLoop.h"

namespace korvalin {
namespace {

using apptest::EchoSocketServer;
using apptest::FakeMessagePort;
using guitest::runUntil;
using Json = nlohmann::json;

class WebSocketRelayTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The relay is bound to whatever port holds at this moment, so a test that wants a fresh
        // pair replaces port first and then calls SetUp again. The callback releases the fixture's
        // reference while the relay is still calling it.
        relay = WebSocketRelay::make(port, [this] {
            ++endings;
            relay.reset();
        });
    }
    // Needs a port that has received nothing yet, or the wait would end on an old message. Null
    // leaves the protocols key out altogether instead of sending null. did-open stays at index 0,
    // which is why later() starts at 1 and may only be called after this.
    void openAndWait(Json protocols = nullptr) {
        Json open = {{"type", "open"}, {"url", server.url("WS")}};
        if (!protocols.is_null()) open["protocols"] = protocols;
        port->post(open);
        ASSERT_TRUE(runUntil([&] { return !port->received.empty(); }));
        ASSERT_EQ(port->received[0]["type"], "did-open");
    }
    // The messages to the extension after did-open.
    std::vector<Json> later() const { return {port->received.begin() + 1, port->received.end()}; }

    // Members are destroyed in reverse order: the relay goes first, then the port, and the server
    // last, so the relay never outlives the server it talks to.
    EchoSocketServer server;
    std::shared_ptr<FakeMessagePort> port = std::make_shared<FakeMessagePort>("korvalin.websocket");
    std::shared_ptr<WebSocketRelay> relay;
    int endings = 0;
};

TEST_F(WebSocketRelayTest, CarriesTextAndBinaryBothWays) {
    openAndWait(Json::array({"chat"}));
    EXPECT_EQ(port->received[0]["protocol"], "chat");
    port->post({{"type", "send"}, {"text", "hello"}, {"base64", "AQID"}});  // text wins
    port->post({{"type", "send"}, {"base64", "AQID"}});
    port->post({{"type", "send"}, {"base64", "AQ*D"}});  // not base64: an empty frame
    // did-open and three echoes make four messages.
    ASSERT_TRUE(runUntil([&] { return port->received.size() == 4; }));
    ASSERT_EQ(server.received.size(), 3u);
    EXPECT_EQ(server.received[0].type, SOUP_WEBSOCKET_DATA_TEXT);
    EXPECT_EQ(server.received[0].data, "hello");
    EXPECT_EQ(server.received[1].type, SOUP_WEBSOCKET_DATA_BINARY);
    // AQID is the base64 form of the bytes 1, 2 and 3.
    EXPECT_EQ(server.received[1].data, std::string("\x01\x02\x03"));
    EXPECT_EQ(server.received[2].data, "");
    // The echo's key shows the kind of frame: the third comes back under base64 with an empty
    // value, so it was sent as binary, not dropped.
    EXPECT_EQ(later(), (std::vector<Json>{{{"type", "did-receive"}, {"text", "hello"}},
                                          {{"type", "did-receive"}, {"base64", "AQID"}},
                                          {{"type", "did-receive"}, {"base64", ""}}}));
}

TEST_F(WebSocketRelayTest, OpenWithoutProtocolsChoosesNone) {
    openAndWait();
    EXPECT_EQ(port->received[0]["protocol"], "");
}

TEST_F(WebSocketRelayTest, CloseCodesAndReasons) {
    // 1005 is reserved by the WebSocket protocol and may not travel in a close frame, so it is
    // sent as 1000, the same as a missing code. A code given as a string is not converted: "4000"
    // also gives 1000.
    struct Case {
        Json close;
        int code;
        std::string reason;
    } cases[] = {
        {{{"type", "close"}}, 1000, ""},
        {{{"type", "close"}, {"code", 1005}}, 1000, ""},
        {{{"type", "close"}, {"code", 4000}, {"reason", "bye"}}, 4000, "bye"},
        {{{"type", "close"}, {"code", "4000"}}, 1000, ""},
    };
    // A relay takes one open only, so each case gets its own port and relay. The server is shared,
    // which is why the newest connection is read with peers.back().
    for (const auto& c : cases) {
        port = std::make_shared<FakeMessagePort>("korvalin.websocket");
        SetUp();
        openAndWait();
        port->post(c.close);
        // The server's record and the did-close message come from opposite ends of the connection,
        // so both are awaited before either is checked.
        ASSERT_TRUE(runUntil([&] { return server.lastCloseCode() && port->received.size() == 2; })) << c.close.dump();
        EXPECT_EQ(server.lastCloseCode(), c.code) << c.close.dump();
        EXPECT_EQ(server.peers.back()->closeReason, c.reason);
        // The server's answer is reported; the port stays connected.
        EXPECT_EQ(port->received[1], (Json{{"type", "did-close"}, {"code", c.code}, {"reason", c.reason}}));
        EXPECT_EQ(port->disconnects, 0);
        // A closed socket does not end the relay; only the port's disconnection or an open it
        // can't accept does so in these tests.
        EXPECT_EQ(endings, 0);
    }
}

TEST_F(WebSocketRelayTest, TheServersCloseArrives) {
    openAndWait();
    // The close starts at the server here, and its code and reason reach the extension unchanged.
    soup_websocket_connection_close(server.peers.at(0)->connection, 4001, "done");
    ASSERT_TRUE(runUntil([&] { return port->received.size() == 2; }));
    EXPECT_EQ(port->received[1], (Json{{"type", "did-close"}, {"code", 4001}, {"reason", "done"}}));
    EXPECT_EQ(endings, 0);
}

TEST_F(WebSocketRelayTest, ALostConnectionFails) {
    openAndWait();
    // Closing the stream underneath skips the closing handshake, so no close frame arrives. 1006
    // is the code that stands for this and is never sent over the wire.
    g_io_stream_close(soup_websocket_connection_get_io_stream(server.peers.at(0)->connection), nullptr, nullptr);
    // did-open, did-fail and did-close make three. The predicate below is never true, so the loop
    // runs on for its full time and a repeated report would show up in the comparison.
    ASSERT_TRUE(runUntil([&] { return port->received.size() >= 3; }));
    runUntil([] { return false; }, std::chrono::milliseconds(200));  // nothing more may follow
    EXPECT_EQ(later(), (std::vector<Json>{{{"type", "did-fail"}}, {{"type", "did-close"}, {"code", 1006}, {"reason", ""}}}));
}

TEST_F(WebSocketRelayTest, NoServerFails) {
    // No did-open comes when the connection is refused, so openAndWait can't be used and did-fail
    // is already message 0.
    port->post({{"type", "open"}, {"url", "ws://127.0.0.1:1/"}});
    ASSERT_TRUE(runUntil([&] { return port->received.size() == 2; }));
    EXPECT_EQ(port->received[0], (Json{{"type", "did-fail"}}));
    EXPECT_EQ(port->received[1], (Json{{"type", "did-close"}, {"code", 1006}, {"reason", ""}}));
    EXPECT_EQ(endings, 0);
}

TEST_F(WebSocketRelayTest, DisconnectingThePortClosesWithGoingAway) {
    openAndWait();
    port->disconnectFromExtension();
    // These checks run before the loop turns again: the ending happens inside the disconnect call
    // itself. Only the close frame needs the loop, and it must still go out although the fixture
    // has let go of the relay.
    EXPECT_EQ(endings, 1);
    EXPECT_EQ(port->disconnects, 1);
    EXPECT_EQ(relay, nullptr);
    ASSERT_TRUE(runUntil([&] { return server.lastCloseCode().has_value(); }));
    EXPECT_EQ(server.lastCloseCode(), 1001);
    EXPECT_EQ(port->received.size(), 1u);  // no did-close after the end
}

TEST_F(WebSocketRelayTest, UnusableOpensEndTheRelayWithoutAMessage) {
    // An http address, a missing address and one that can't be parsed. Unlike a failed connection,
    // these give no did-fail: the port is disconnected during the post itself.
    for (Json open : {Json{{"type", "open"}, {"url", server.url("http")}}, Json{{"type", "open"}},
                      Json{{"type", "open"}, {"url", "not an address"}}}) {
        port = std::make_shared<FakeMessagePort>("korvalin.websocket");
        endings = 0;
        SetUp();
        port->post({{"type", "send"}, {"text", "before open"}});  // ignored
        port->post(open);
        EXPECT_EQ(endings, 1) << open.dump();
        EXPECT_EQ(port->disconnects, 1);
        EXPECT_TRUE(port->received.empty());
    }
    EXPECT_TRUE(server.received.empty());
}

TEST_F(WebSocketRelayTest, ASecondOpenEndsTheRelay) {
    openAndWait();
    // The first connection is not left open: it is closed with 1001, just as when the port
    // disconnects.
    port->post({{"type", "open"}, {"url", server.url()}});
    EXPECT_EQ(endings, 1);
    ASSERT_TRUE(runUntil([&] { return server.lastCloseCode().has_value(); }));
    EXPECT_EQ(server.lastCloseCode(), 1001);
}

TEST(WebSocketRelayCloseTest, CodesOutsideTheAllowedRangesBecomeNormal) {
    // Only 1000 and 3000 to 4999 pass. 65536 + 3000 would turn into 3000 if it were cut to 16
    // bits, so the range has to be checked on the full number. 1001 is refused from an extension
    // although the relay sends it itself.
    for (auto [given, sent] : std::vector<std::pair<Json, int>>{
             {1000, 1000}, {3000, 3000}, {4999, 4999}, {1001, 1000}, {1005, 1000}, {2999, 1000}, {5000, 1000},
             {-1, 1000}, {65536 + 3000, 1000}, {1000.5, 1000}, {nullptr, 1000}})
        EXPECT_EQ(WebSocketRelay::closeCode(given), sent) << given.dump();
}

TEST(WebSocketRelayCloseTest, ReasonsAreCutAtACharacterBoundary) {
    // A close frame holds at most 125 bytes, two of them for the code, which leaves 123 for the
    // reason. Seventy accents are 140 bytes; byte 123 is the first half of the 62nd, so the cut
    // falls back to 61 whole ones, 122 bytes. A zero byte ends the reason early.
    EXPECT_EQ(WebSocketRelay::closeReason("bye"), "bye");
    EXPECT_EQ(WebSocketRelay::closeReason(std::string(123, 'a')), std::string(123, 'a'));
    EXPECT_EQ(WebSocketRelay::closeReason(std::string(124, 'a')), std::string(123, 'a'));
    std::string accents;
    for (int i = 0; i < 70; ++i) accents += "é";  // 2 bytes each: 123 would split one
    EXPECT_EQ(WebSocketRelay::closeReason(accents), accents.substr(0, 122));
    EXPECT_EQ(WebSocketRelay::closeReason(std::string("a\0b", 3)), "a");
}

}  // namespace
}  // namespace korvalin
