#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "extensions/NativeMessaging.h"
#include "extensions/engine/Bridge.h"
#include "gui/MainLoop.h"

namespace korvalin {
namespace {

using Json = nlohmann::json;
using Kind = Bridge::Kind;

// What a reply received: a value or an error, once.
struct Outcome {
    std::optional<Json> value;
    std::optional<std::string> error;
    bool answered() const { return value || error; }
};

class BridgeTest : public ::testing::Test {
protected:
    std::shared_ptr<Outcome> send(const Bridge::Sender& sender, Json message) {
        auto outcome = std::make_shared<Outcome>();
        bridge.receive(sender, message,
                       Bridge::Reply{[outcome](const Json& v) { outcome->value = v; },
                                     [outcome](const std::string& e) { outcome->error = e; }});
        return outcome;
    }
    // Says hello and returns the new context's id.
    std::int64_t hello(const Bridge::Sender& sender, bool top = true, const std::string& url = "") {
        auto outcome = send(sender, {{"kind", "hello"}, {"top", top}, {"url", url}});
        return outcome->value->at("context").get<std::int64_t>();
    }
    std::shared_ptr<Outcome> call(const Bridge::Sender& sender, std::int64_t context, const std::string& api,
                                  Json args) {
        return send(sender, {{"kind", "call"}, {"c", context}, {"api", api}, {"args", args}});
    }
    void listen(const Bridge::Sender& sender, std::int64_t context, Json events) {
        send(sender, {{"kind", "listen"}, {"c", context}, {"events", events}});
    }
    std::shared_ptr<Outcome> pull(const Bridge::Sender& sender, std::int64_t context) {
        return send(sender, {{"kind", "pull"}, {"c", context}});
    }

    // Slices by count only: a slow machine must not move calls to a later turn.
    Bridge bridge{Bridge::Limits{.slice = std::chrono::hours(1)}};
    std::vector<Bridge::Call> calls;
    int backgroundView = 1, tabView = 2, otherTab = 3;
    Bridge::Sender background{"ext", Kind::background, &backgroundView};
    Bridge::Sender content{"ext", Kind::content, &tabView};

    void SetUp() override {
        bridge.addExtension(
            "ext",
            [this](const Bridge::Call& c, Bridge::Reply reply) {
                calls.push_back(c);
                reply.resolve(c.args);
            },
            true);
    }
};

TEST_F(BridgeTest, MessagesWaitForTheBackgroundAndGetTheFirstAnswer) {
    auto page = hello(content, true, "http://127.0.0.1:8000/page");
    auto worker = hello(background);
    listen(background, worker, {"runtime.onMessage"});
    auto answer = call(content, page, "runtime.sendMessage", {{{"ask", "hi"}}});
    EXPECT_FALSE(answer->answered());  // the background has not pulled yet

    auto events = pull(background, worker);
    ASSERT_TRUE(events->value);
    ASSERT_EQ(events->value->size(), 1u);
    const auto& event = events->value->at(0);
    EXPECT_EQ(event["name"], "runtime.onMessage");
    EXPECT_EQ(event["args"][0], (Json{{"ask", "hi"}}));
    EXPECT_EQ(event["args"][1], (Json{{"id", "ext"},
                                      {"url", "http://127.0.0.1:8000/page"},
                                      {"origin", "http://127.0.0.1:8000"},
                                      {"frameId", 0}}));

    send(background, {{"kind", "respond"}, {"c", worker}, {"reply", event["reply"]}, {"value", "first"}});
    send(background, {{"kind", "respond"}, {"c", worker}, {"reply", event["reply"]}, {"value", "second"}});
    EXPECT_EQ(answer->value, Json("first"));
}

// Answers the worker gave to a pulled batch come with its next pull, which
// then waits for more: one message instead of two for each answer.
TEST_F(BridgeTest, APullCarriesTheAnswersOfTheLastBatch) {
    auto page = hello(content, true, "http://127.0.0.1:8000/page");
    auto worker = hello(background);
    listen(background, worker, {"runtime.onMessage"});
    auto first = call(content, page, "runtime.sendMessage", {"a"});
    auto second = call(content, page, "runtime.sendMessage", {"b"});
    auto pullWith = [&](Json answers) {
        return send(background, {{"kind", "pull"}, {"c", worker}, {"answers", answers}});
    };
    auto batch = pull(background, worker);
    ASSERT_TRUE(batch->value);
    auto reply = [](const std::shared_ptr<Outcome>& pulled) { return pulled->value->at(0)["reply"]; };
    auto next = pullWith({{{"kind", "respond"}, {"reply", reply(batch)}, {"value", "A"}}});
    EXPECT_EQ(first->value, Json("A"));
    ASSERT_TRUE(next->value);  // the second message was waiting
    auto last = pullWith({{{"kind", "noResponse"}, {"reply", reply(next)}},
                          // Replies it was never asked are not its to give.
                          {{"kind", "respond"}, {"reply", 999}, {"value", "forged"}}});
    EXPECT_EQ(second->error, Bridge::closedBeforeAnswer);  // its only receiver let it go unanswered
    EXPECT_FALSE(last->answered());
    auto third = call(content, page, "runtime.sendMessage", {"c"});
    ASSERT_TRUE(last->value);
    EXPECT_EQ(last->value->at(0)["args"][0], "c");
    EXPECT_FALSE(third->answered());
}

// A context may name itself by a key and say hello in its first messages,
// which then need no answered hello before them: the first to arrive opens it.
TEST_F(BridgeTest, MessagesNamingAKeyOpenTheirContextOnce) {
    auto worker = hello(background);
    listen(background, worker, {"runtime.onMessage"});
    auto workerPull = pull(background, worker);
    const Json greeting = {{"url", "http://127.0.0.1:8000/page"}, {"top", true}};
    auto keyed = [&](const Bridge::Sender& sender, const std::string& key, Json message, bool greet = true) {
        message["k"] = key;
        if (greet) message["hello"] = greeting;
        return send(sender, message);
    };
    auto asked = keyed(content, "one", {{"kind", "call"}, {"api", "runtime.sendMessage"}, {"args", {"x"}}});
    auto got = keyed(content, "one", {{"kind", "call"}, {"api", "storage.local.get"}, {"args", {"k"}}});
    EXPECT_EQ(got->value, Json::array({"k"}));
    EXPECT_EQ(bridge.contextCount(), 2u);  // the worker and one content context
    ASSERT_TRUE(workerPull->value);
    EXPECT_EQ(workerPull->value->at(0)["args"][1]["url"], "http://127.0.0.1:8000/page");
    send(background, {{"kind", "respond"}, {"c", worker}, {"reply", workerPull->value->at(0)["reply"]}, {"value", 1}});
    EXPECT_EQ(asked->value, Json(1));

    // Once greeted it names only its key; a key never opened, or one of another view, is no context.
    EXPECT_TRUE(keyed(content, "one", {{"kind", "listen"}, {"events", Json::array()}}, false)->value);
    EXPECT_EQ(keyed(content, "two", {{"kind", "listen"}, {"events", Json::array()}}, false)->error,
              "The context has ended.");
    Bridge::Sender otherView{"ext", Kind::content, &otherTab};
    EXPECT_TRUE(
        keyed(otherView, "one", {{"kind", "call"}, {"api", "storage.local.get"}, {"args", {"k"}}}, false)->error);
    // The view navigates: the key goes with its context.
    bridge.dropView(&tabView);
    EXPECT_EQ(bridge.contextCount(), 1u);
    EXPECT_TRUE(keyed(content, "one", {{"kind", "listen"}, {"events", Json::array()}}, false)->error);
}

TEST_F(BridgeTest, NoListenerNoResponseAndEndedReceivers) {
    auto page = hello(content);
    auto worker = hello(background);
    auto workerPull = pull(background, worker);

    auto unheard = call(content, page, "runtime.sendMessage", {"x"});
    EXPECT_EQ(unheard->error, Bridge::noReceiver);

    listen(background, worker, {"runtime.onMessage"});
    int popupView = 4;
    Bridge::Sender popup{"ext", Kind::page, &popupView};
    auto popupContext = hello(popup);
    listen(popup, popupContext, {"runtime.onMessage"});

    auto asked = call(content, page, "runtime.sendMessage", {"x"});
    ASSERT_TRUE(workerPull->value);
    auto replyId = workerPull->value->at(0)["reply"];
    send(background, {{"kind", "noResponse"}, {"c", worker}, {"reply", replyId}});
    EXPECT_FALSE(asked->answered());
    auto popupPull = pull(popup, popupContext);
    EXPECT_EQ(popupPull->value->at(0)["reply"], replyId);
    auto heldPull = pull(popup, popupContext);
    // The popup closes after its listener kept the channel open: the sender hears it closed unanswered.
    bridge.dropView(&popupView);
    EXPECT_EQ(asked->error, Bridge::closedWithoutAnswer);
    EXPECT_EQ(heldPull->value, Json::array());  // the held pull ends
    EXPECT_TRUE(call(popup, popupContext, "storage.local.get", Json::array())->error);
}

// A page sending far more than it may: the bridge takes the flood in slices
// of the main loop, keeps bounded queues, and tells the sender why it refuses.
TEST_F(BridgeTest, AFloodIsHandledInSlicesAndRefusedPastItsBounds) {
    Bridge small{Bridge::Limits{.waitingCalls = 40,
                                .queuedEvents = 20,
                                .eventsPerPull = 8,
                                .callsPerSlice = 5,
                                .slice = std::chrono::hours(1)}};
    small.addExtension(
        "ext", [](const Bridge::Call& c, Bridge::Reply reply) { reply.resolve(c.args); }, true);
    auto sendTo = [&](const Bridge::Sender& sender, Json message) {
        auto outcome = std::make_shared<Outcome>();
        small.receive(sender, message,
                      Bridge::Reply{[outcome](const Json& v) { outcome->value = v; },
                                    [outcome](const std::string& e) { outcome->error = e; }});
        return outcome;
    };
    auto page = sendTo(content, {{"kind", "hello"}, {"top", true}})->value->at("context");
    auto worker = sendTo(background, {{"kind", "hello"}, {"top", true}})->value->at("context");
    sendTo(background, {{"kind", "listen"}, {"c", worker}, {"events", {"runtime.onMessage"}}});
    // The worker's pulls: what they brought since the last look, each pull's size kept.
    std::shared_ptr<Outcome> held;
    std::vector<std::size_t> pulls;
    auto collect = [&] {
        std::size_t got = 0;
        for (;;) {
            if (!held) held = sendTo(background, {{"kind", "pull"}, {"c", worker}});
            if (!held->value) return got;
            pulls.push_back(held->value->size());
            got += pulls.back();
            held.reset();
        }
    };
    auto flood = [&](int count) {
        std::vector<std::shared_ptr<Outcome>> sent;
        for (int i = 0; i < count; ++i)
            sent.push_back(
                sendTo(content, {{"kind", "call"}, {"c", page}, {"api", "runtime.sendMessage"}, {"args", {i}}}));
        return sent;
    };
    auto failed = [](const auto& sent, const char* error) {
        return std::count_if(sent.begin(), sent.end(), [&](auto& o) { return o->error == error; });
    };
    EXPECT_EQ(collect(), 0u);

    auto sent = flood(50);
    // 40 wait, 10 are refused at once; one slice of 5 went out.
    EXPECT_EQ(failed(sent, Bridge::tooManyCalls), 10);
    EXPECT_EQ(collect(), 5u);
    // Each turn of the main loop takes one more slice.
    std::size_t delivered = 5;
    ASSERT_TRUE(guitest::runUntil([&] { return (delivered += collect()) == 10; }));
    // The worker stops pulling: its queue fills, and the rest is refused for the busy receiver.
    ASSERT_TRUE(guitest::runUntil([&] { return failed(sent, Bridge::receiverBusy) == 30 - 1 - 20; }));
    pulls.clear();
    EXPECT_EQ(collect(), 1u + 20u);
    for (auto size : pulls) EXPECT_LE(size, 8u);
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](auto& o) { return o->answered(); }), 10 + 9);

    // The worker goes without answering: every waiting sender is answered and counts no more.
    small.dropView(&backgroundView);
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](auto& o) { return o->answered(); }), 50);
    auto again = flood(40);
    EXPECT_EQ(failed(again, Bridge::tooManyCalls), 0);
    ASSERT_TRUE(guitest::runUntil([&] { return failed(again, Bridge::noReceiver) == 40; }));
}

TEST_F(BridgeTest, ContextsSpeakOnlyForThemselves) {
    auto page = hello(content);
    Bridge::Sender intruder{"ext", Kind::content, &otherTab};
    EXPECT_TRUE(call(intruder, page, "storage.local.get", Json::array())->error);
    Bridge::Sender otherExtension{"other", Kind::content, &tabView};
    EXPECT_TRUE(call(otherExtension, page, "storage.local.get", Json::array())->error);
    EXPECT_TRUE(send(content, {{"kind", "pull"}, {"c", 999}})->error);

    auto forwarded = call(content, page, "storage.local.get", {"k"});
    EXPECT_EQ(forwarded->value, Json::array({"k"}));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, Kind::content);

    // A new top document in the view ends what ran there before.
    auto frame = hello(content, false);
    hello(content, true);
    EXPECT_TRUE(call(content, page, "storage.local.get", Json::array())->error);
    EXPECT_TRUE(call(content, frame, "storage.local.get", Json::array())->error);

    // Where the view's commits are followed, the commit ends them instead, and
    // an iframe whose script called before the top document's keeps its context.
    bridge.followCommits(&tabView, true);
    bridge.dropView(&tabView);
    auto early = hello(content, false);
    auto top = hello(content, true);
    EXPECT_TRUE(call(content, early, "storage.local.get", Json::array())->value);
    EXPECT_TRUE(call(content, top, "storage.local.get", Json::array())->value);
    bridge.dropView(&tabView);
    EXPECT_TRUE(call(content, early, "storage.local.get", Json::array())->error);
    EXPECT_TRUE(call(content, top, "storage.local.get", Json::array())->error);
}

TEST_F(BridgeTest, PortsCarryMessagesBothWaysAndDisconnect) {
    auto page = hello(content);
    auto worker = hello(background);
    listen(background, worker, {"runtime.onConnect"});
    // A port opened while the background is still starting waits for it, as messages do.
    auto early = call(content, page, "runtime.connect", {"early", "L0"});
    EXPECT_FALSE(early->answered());
    auto opened = pull(background, worker);
    EXPECT_TRUE(early->value);
    ASSERT_TRUE(opened->value && opened->value->size() == 1u);
    EXPECT_EQ(opened->value->at(0)["args"][1], "early");
    call(content, page, "runtime.port.disconnect", {"L0"});
    EXPECT_EQ(pull(background, worker)->value->at(0)["name"], "port.disconnect");
    // With nobody listening there is no receiving end.
    listen(background, worker, Json::array());
    EXPECT_EQ(call(content, page, "runtime.connect", {"name", "L1"})->error, Bridge::noReceiver);
    listen(background, worker, {"runtime.onConnect"});

    EXPECT_TRUE(call(content, page, "runtime.connect", {"name", "L1"})->value);
    EXPECT_TRUE(call(content, page, "runtime.port.postMessage", {"L1", {{"n", 1}}})->value);
    auto received = pull(background, worker);
    ASSERT_EQ(received->value->size(), 2u);
    EXPECT_EQ(received->value->at(0)["name"], "runtime.onConnect");
    auto receiverPort = received->value->at(0)["args"][0].get<std::string>();
    EXPECT_EQ(received->value->at(0)["args"][1], "name");
    EXPECT_EQ(received->value->at(1), (Json{{"name", "port.message"}, {"args", {receiverPort, {{"n", 1}}}}}));

    call(background, worker, "runtime.port.postMessage", {receiverPort, "back"});
    auto back = pull(content, page);
    EXPECT_EQ(back->value->at(0), (Json{{"name", "port.message"}, {"args", {"L1", "back"}}}));
    // Another context cannot use the port.
    EXPECT_TRUE(
        call(content, hello(Bridge::Sender{"ext", Kind::content, &otherTab}), "runtime.port.postMessage", {"L1", "x"})
            ->error);

    auto waiting = pull(background, worker);
    bridge.dropView(&tabView);
    EXPECT_EQ(waiting->value, (Json::array({{{"name", "port.disconnect"}, {"args", {receiverPort}}}})));
    EXPECT_TRUE(call(background, worker, "runtime.port.postMessage", {receiverPort, "x"})->error);
}

TEST_F(BridgeTest, EventsReachListeningContextsOfTheKindsAsked) {
    auto page = hello(content);
    auto worker = hello(background);
    listen(content, page, {"storage.onChanged"});
    listen(background, worker, {"storage.local.onChanged", "runtime.onInstalled"});
    // A background that has not run yet may listen to anything: its events wait for its first pull,
    // and reach what it listens to then.
    EXPECT_TRUE(bridge.hears("ext", {"tabs.onUpdated"}, {Kind::background}));
    bridge.emit("ext", {"storage.onChanged", "storage.local.onChanged"}, "storage.onChanged", {1, "local"});
    bridge.emit("ext", {"tabs.onUpdated"}, "tabs.onUpdated", {1});
    bridge.emit("ext", {"runtime.onInstalled"}, "runtime.onInstalled", Json::array(), {Kind::content});
    EXPECT_EQ(pull(content, page)->value->size(), 1u);
    EXPECT_EQ(pull(background, worker)->value, Json::parse(R"([{"name": "storage.onChanged", "args": [1, "local"]}])"));
    // What nobody would hear is not worth building.
    EXPECT_TRUE(bridge.hears("ext", {"storage.onChanged"}));
    EXPECT_FALSE(bridge.hears("ext", {"storage.onChanged"}, {Kind::background, Kind::page}));
    EXPECT_FALSE(bridge.hears("ext", {"tabs.onUpdated"}));
    EXPECT_FALSE(bridge.hears("other", {"storage.onChanged"}));

    bool ran = false;
    bridge.whenBackgroundReady("ext", [&] { ran = true; });
    EXPECT_TRUE(ran);  // that pull made the background ready
    // A stopped worker's events are kept for it: it still hears what it listened to.
    bridge.backgroundStopped("ext", [] {});
    bridge.dropView(&backgroundView);
    EXPECT_TRUE(bridge.hears("ext", {"runtime.onInstalled"}, {Kind::background}));
    EXPECT_FALSE(bridge.hears("ext", {"runtime.onInstalled"}, {Kind::content}));
    bridge.removeExtension("ext");
    EXPECT_EQ(bridge.contextCount(), 0u);
}

TEST_F(BridgeTest, TabMessagesReachTheTabsFramesAndNameTheirTab) {
    // Tab 1 shows tabView; tab 2 is open without a view; other ids are no tab.
    bridge.setTabs(Bridge::Tabs{[this](const std::string&, int tab) -> std::optional<const void*> {
                                    if (tab == 1) return &tabView;
                                    if (tab == 2) return nullptr;
                                    return std::nullopt;
                                },
                                [this](const std::string&, const void* view) {
                                    return view == &tabView ? Json{{"id", 1}} : Json();
                                }});
    auto worker = hello(background);
    pull(background, worker);
    auto top = hello(content, true, "http://127.0.0.1/");
    auto frame = hello(content, false, "http://127.0.0.1/inner");
    auto elsewhere = hello(Bridge::Sender{"ext", Kind::content, &otherTab});
    for (auto id : {top, frame}) listen(content, id, {"runtime.onMessage", "runtime.onConnect"});
    listen(Bridge::Sender{"ext", Kind::content, &otherTab}, elsewhere, {"runtime.onMessage"});
    auto otherTabPull = pull(Bridge::Sender{"ext", Kind::content, &otherTab}, elsewhere);

    // Content scripts name their tab and frame to the extension's pages.
    listen(background, worker, {"runtime.onMessage"});
    auto heard = pull(background, worker);
    call(content, frame, "runtime.sendMessage", {"up"});
    EXPECT_EQ(heard->value->at(0)["args"][1], (Json{{"id", "ext"},
                                                    {"url", "http://127.0.0.1/inner"},
                                                    {"origin", "http://127.0.0.1"},
                                                    {"frameId", 1},
                                                    {"tab", {{"id", 1}}}}));

    struct Case {
        Json args;
        std::vector<std::int64_t> reached;
        std::optional<std::string> error;
    };
    const std::vector<Case> cases = {
        {{1, "all"}, {top, frame}, std::nullopt},
        {{1, "top only", {{"frameId", 0}}}, {top}, std::nullopt},
        {{1, "frame only", {{"frameId", 1}}}, {frame}, std::nullopt},
        {{1, "no such frame", {{"frameId", 7}}}, {}, Bridge::noReceiver},
        {{2, "no view"}, {}, Bridge::noReceiver},
        {{9, "no tab"}, {}, "No tab with id: 9."},
    };
    for (const auto& c : cases) {
        auto topPull = pull(content, top);
        auto framePull = pull(content, frame);
        auto answer = call(background, worker, "tabs.sendMessage", c.args);
        EXPECT_EQ(answer->error, c.error) << c.args;
        std::vector<std::int64_t> reached;
        if (topPull->answered()) reached.push_back(top);
        if (framePull->answered()) reached.push_back(frame);
        EXPECT_EQ(reached, c.reached) << c.args;
        // Both answer nothing, or the frame answers: as for runtime.sendMessage.
        for (auto [id, held] : {std::pair{top, topPull}, std::pair{frame, framePull}})
            if (held->answered())
                send(content, {{"kind", id == frame ? "respond" : "noResponse"},
                               {"c", id},
                               {"reply", held->value->at(0)["reply"]},
                               {"value", "from frame"}});
        if (!c.error && c.reached.back() == frame) {
            EXPECT_EQ(answer->value, Json("from frame")) << c.args;
        } else if (!c.error) {
            EXPECT_EQ(answer->error, Bridge::closedBeforeAnswer) << c.args;
        }
    }
    EXPECT_FALSE(otherTabPull->answered());
    EXPECT_TRUE(call(content, top, "tabs.sendMessage", {1, "x"})->error);  // never from content scripts

    // One port reaches every frame; the opener hears of its end when the last frame has gone.
    auto topPull = pull(content, top);
    auto framePull = pull(content, frame);
    EXPECT_TRUE(call(background, worker, "tabs.connect", {"p", "L1", 1})->value);
    auto topPort = topPull->value->at(0)["args"][0];
    auto framePort = framePull->value->at(0)["args"][0];
    EXPECT_EQ(topPull->value->at(0)["args"][1], "p");
    call(background, worker, "runtime.port.postMessage", {"L1", "to both"});
    EXPECT_EQ(pull(content, top)->value->at(0)["args"], (Json{topPort, "to both"}));
    EXPECT_EQ(pull(content, frame)->value->at(0)["args"], (Json{framePort, "to both"}));
    auto opener = pull(background, worker);
    call(content, frame, "runtime.port.disconnect", {framePort});
    EXPECT_FALSE(opener->answered());
    call(content, top, "runtime.port.postMessage", {topPort, "still here"});
    EXPECT_EQ(opener->value->at(0)["args"], (Json{"L1", "still here"}));
    auto ended = pull(background, worker);
    bridge.dropView(&tabView);
    EXPECT_EQ(ended->value, (Json::array({{{"name", "port.disconnect"}, {"args", {"L1"}}}})));
}

// Serves native ports as the extension manager would: "echo" answers each
// message with {echo: message}; "later" never answers and starts only when
// the test says so; anything else fails.
struct FakeNativeServers {
    struct Served {
        std::string extension;
        std::shared_ptr<engine::MessagePort> port;
        std::vector<Json> messages;
        int disconnects = 0;
    };
    std::vector<std::shared_ptr<Served>> served;

    std::function<void()> startLater;

    engine::NativeConnector connector() {
        return [this](const std::string& extension, std::shared_ptr<engine::MessagePort> port,
                      std::function<void(const std::optional<std::string>&)> done) {
            auto name = port->applicationIdentifier().value_or("");
            if (name != "echo" && name != "later") {
                done("No host " + name);
                return;
            }
            auto server = std::make_shared<Served>(Served{extension, port, {}, 0});
            served.push_back(server);
            auto start = [server, name, done] {
                std::weak_ptr<Served> weak = server;
                server->port->setMessageHandler([weak, name](const Json& message) {
                    auto self = weak.lock();
                    self->messages.push_back(message);
                    if (name == "echo") self->port->sendMessage({{"echo", message}}, [](const auto&) {});
                });
                server->port->setDisconnectHandler([weak] { ++weak.lock()->disconnects; });
                done(std::nullopt);
            };
            if (name == "later") {
                startLater = start;
            } else {
                start();
            }
        };
    }
};

TEST_F(BridgeTest, NativePortsReachTheirServerAndDisconnectBothWays) {
    auto worker = hello(background);
    EXPECT_EQ(call(background, worker, "runtime.connectNative", {"echo", "L1"})->error,
              NativeMessaging::missingHostError);  // nobody serves native ports yet

    FakeNativeServers servers;
    bridge.setNativeConnector(servers.connector());
    EXPECT_EQ(call(background, worker, "runtime.connectNative", {"nope", "L1"})->error, "No host nope");
    EXPECT_TRUE(call(background, worker, "runtime.port.postMessage", {"L1", 1})->error);
    auto page = hello(content);
    EXPECT_TRUE(call(content, page, "runtime.connectNative", {"echo", "L1"})->error);  // not from content scripts
    EXPECT_TRUE(servers.served.empty());

    EXPECT_TRUE(call(background, worker, "runtime.connectNative", {"echo", "L1"})->value);
    ASSERT_EQ(servers.served.size(), 1u);
    EXPECT_EQ(servers.served[0]->extension, "ext");
    call(background, worker, "runtime.port.postMessage", {"L1", {{"n", 1}}});
    EXPECT_EQ(servers.served[0]->messages, (std::vector<Json>{{{"n", 1}}}));
    EXPECT_EQ(pull(background, worker)->value,
              (Json::array({{{"name", "port.message"}, {"args", {"L1", {{"echo", {{"n", 1}}}}}}}})));

    // The extension disconnects: the server hears it once.
    call(background, worker, "runtime.port.disconnect", {"L1"});
    call(background, worker, "runtime.port.disconnect", {"L1"});
    EXPECT_EQ(servers.served[0]->disconnects, 1);

    // The server disconnects: the extension hears it and the port is gone.
    call(background, worker, "runtime.connectNative", {"echo", "L2"});
    servers.served[1]->port->disconnect();
    EXPECT_EQ(pull(background, worker)->value, (Json::array({{{"name", "port.disconnect"}, {"args", {"L2"}}}})));
    EXPECT_TRUE(call(background, worker, "runtime.port.postMessage", {"L2", 1})->error);
    EXPECT_EQ(servers.served[1]->disconnects, 0);
}

TEST_F(BridgeTest, NativeServersStartingLaterGetEarlyMessagesAndEarlyEnds) {
    FakeNativeServers servers;
    bridge.setNativeConnector(servers.connector());
    auto worker = hello(background);
    auto opened = call(background, worker, "runtime.connectNative", {"later", "L1"});
    call(background, worker, "runtime.port.postMessage", {"L1", "early"});
    EXPECT_FALSE(opened->answered());
    servers.startLater();
    EXPECT_TRUE(opened->value);
    EXPECT_EQ(servers.served[0]->messages, std::vector<Json>{"early"});

    // The background goes away while its next server is starting: the server hears it once.
    call(background, worker, "runtime.connectNative", {"later", "L2"});
    bridge.dropView(&backgroundView);
    servers.startLater();
    EXPECT_EQ(servers.served[1]->disconnects, 1);
}

TEST_F(BridgeTest, SendNativeMessageTakesTheFirstAnswerAndDisconnects) {
    FakeNativeServers servers;
    bridge.setNativeConnector(servers.connector());
    auto worker = hello(background);
    auto answer = call(background, worker, "runtime.sendNativeMessage", {"echo", {{"q", 1}}});
    EXPECT_EQ(answer->value, (Json{{"echo", {{"q", 1}}}}));
    EXPECT_EQ(servers.served[0]->disconnects, 1);

    EXPECT_EQ(call(background, worker, "runtime.sendNativeMessage", {"nope", 1})->error, "No host nope");

    // A server that ends without answering.
    auto unanswered = call(background, worker, "runtime.sendNativeMessage", {"later", 1});
    servers.startLater();
    servers.served[1]->port->disconnect();
    EXPECT_EQ(unanswered->error, "The native host ended without an answer.");
}

}  // namespace
}  // namespace korvalin
