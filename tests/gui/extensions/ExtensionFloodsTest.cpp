#include <gtest/gtest.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <csignal>
#include <iostream>

#include "extensions/NativeMessaging.h"
#include "extensions/engine/Bridge.h"
#include "extensions/native/NativeHost.h"
#include "extensions/native/NativePorts.h"
#include "gui/KeyAnswers.h"
#include "gui/MainLoop.h"
#include "gui/PageScript.h"
#include "gui/extensions/ExtensionEngineFixture.h"
#include "support/ExtensionPackages.h"

namespace korvalin::guitest {
namespace {

using namespace std::chrono_literals;

std::string run(WebKitWebView* view, const std::string& body, std::chrono::milliseconds timeout = 120s) {
    return scriptText(view, body, timeout);
}

// Hostile extensions against the engine of one Profile, beside a well-behaved
// one, in a window whose answers to key presses are timed.
class ExtensionFloodsTest : public ::testing::Test, protected ExtensionEngineFixture {
protected:
    void SetUp() override {
        window = gtk_window_new();
        gtk_window_set_child(GTK_WINDOW(window), gtk_label_new("Window"));
        gtk_window_present(GTK_WINDOW(window));
        keys = std::make_unique<KeyAnswers>(GTK_WINDOW(window));
    }
    void TearDown() override {
        keys.reset();
        endEngine();
    }

    void startEngine(std::chrono::milliseconds workerIdleTime = WebKitController::defaultWorkerIdleTime) {
        makeEngine(workerIdleTime);
        engine->setLogger(Logger([this](LogLevel level, std::string_view category, std::string_view message) {
            if (level != LogLevel::debug) logged.push_back(std::string(category) + ": " + std::string(message));
        }));
    }
    // A package with a service worker and an options page, loaded with `permissions` granted.
    std::shared_ptr<WebKitContext> install(const std::string& name, const std::string& worker,
                                           const std::vector<std::string>& permissions) {
        nlohmann::json manifest = {{"manifest_version", 3},
                                   {"name", name},
                                   {"version", "1"},
                                   {"permissions", permissions},
                                   {"background", {{"service_worker", "bg.js"}}},
                                   {"options_page", "options.html"}};
        testing::writePackage(folder / name, {{"manifest.json", manifest.dump()},
                                              {"bg.js", worker},
                                              {"options.html", "<!doctype html><title>Options</title>"}});
        std::vector<Extension::Permission> grants;
        for (const auto& permission : permissions) grants.push_back(Extension::Permission::named(permission));
        return loadGranted(folder / name, UUID::random(), grants);
    }
    // The extension's options page with its API ready.
    WebKitWebView* ownPage(WebKitContext& of) {
        auto page = extensionView(of);
        webkit_web_view_load_uri(page, of.optionsPageURL()->c_str());
        EXPECT_TRUE(runUntil([&] { return run(page, "return typeof chrome.runtime.id;", 5s) == "string"; }, 60s));
        return page;
    }
    // The native host `name` (a shell script), reached by `extension` as if it came from the store.
    std::unique_ptr<NativePorts> serveHost(const WebKitContext& extension, const std::string& name,
                                           const std::string& script) {
        std::signal(SIGPIPE, SIG_IGN);  // a host that went must not end the test
        constexpr const char* storeID = "abcdefghijklmnopabcdefghijklmnop";
        auto program = folder.write("hosts/" + name, script);
        std::filesystem::permissions(program, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
        folder.write("hosts/" + name + ".json", nlohmann::json{{"name", name},
                                                               {"path", program.string()},
                                                               {"type", "stdio"},
                                                               {"allowed_origins", {NativeMessaging::origin(storeID)}}}
                                                    .dump());
        Extension installed{.id = UUID::random(),
                            .allowed = {Extension::Permission::named("nativeMessaging")},
                            .chromeWebStoreID = storeID};
        auto ports = std::make_unique<NativePorts>(
            [uniqueID = extension.uniqueID(), installed](const std::string& context) -> std::optional<Extension> {
                if (context != uniqueID) return std::nullopt;
                return installed;
            },
            std::vector<std::filesystem::path>{folder / "hosts"});
        engine->setNativeConnector(ports->connector());
        return ports;
    }
    // How many of the log lines hold `text`.
    int loggedLines(const std::string& text) const {
        int count = 0;
        for (const auto& line : logged) count += line.find(text) != std::string::npos;
        return count;
    }

    std::vector<std::string> logged;
    std::unique_ptr<KeyAnswers> keys;
};

TEST_F(ExtensionFloodsTest, TenThousandTinyAlarmsStarveNeitherOtherExtensionsNorTheWindow) {
    startEngine();
    engine->setShortestAlarm(500ms);
    auto alarms = install("Alarms",
                          "self.heard = 0; chrome.alarms.onAlarm.addListener(() => { ++self.heard; });"
                          "chrome.runtime.onMessage.addListener((m, s, reply) => { reply(self.heard); });",
                          {"alarms"});
    auto other = install("Other", "", {"storage"});
    auto alarmsPage = ownPage(*alarms);
    auto otherPage = ownPage(*other);

    // Created in batches within the bound of waiting calls.
    EXPECT_EQ(run(alarmsPage,
                  "for (let b = 0; b < 20; ++b)"
                  "  await Promise.all(Array.from({length: 500}, (_, i) =>"
                  "    chrome.alarms.create('a' + (b * 500 + i), {periodInMinutes: 1e-9})));"
                  "const all = await chrome.alarms.getAll();"
                  "return JSON.stringify([all.length, Math.round(all[0].periodInMinutes * 60000)]);"),
              "[10000,500]");
    // Raised to the shortest, with one warning however many asked.
    EXPECT_EQ(loggedLines("raised"), 1) << ::testing::PrintToString(logged);
    // They fire, and the worker hears them.
    EXPECT_TRUE(runUntil(
        [&] {
            return std::atoi(run(alarmsPage, "return await chrome.runtime.sendMessage('heard');", 20s).c_str()) > 0;
        },
        60s));

    // While they go on firing, another extension's calls are answered and the window hears every key.
    auto calls = startPageScript(otherPage,
                                 "const t = performance.now();"
                                 "for (let round = 0; round < 5; ++round)"
                                 "  await Promise.all(Array.from({length: 100}, () => chrome.storage.local.get('x')));"
                                 "return 'answered';");
    auto answering = keys->answerWhile([&] { return calls->done; }, 60s);
    ASSERT_TRUE(answering) << "a key went unheard";
    EXPECT_EQ(calls->text, "answered");
    // Before the bounds no key was heard at all while the alarms ran.
    EXPECT_TRUE(answering->throughout()) << *answering;
    std::cout << *answering << "\n";
}

TEST_F(ExtensionFloodsTest, AMessageAboveTheBoundIsRefusedBeforeItIsParsed) {
    startEngine();
    auto big = install("Big", "", {"storage"});
    auto page = ownPage(*big);
    auto outcome = [&](const std::string& call) {
        return run(page, "try { await " + call + "; return 'answered'; } catch (e) { return e.message; }");
    };
    const std::string aboveTheBound = "'x'.repeat(64 * 1024 * 1024 + 1)";
    // Through the API: refused in the page, as a rejection or as lastError.
    EXPECT_EQ(outcome("chrome.storage.local.set({big: " + aboveTheBound + "})"), Bridge::messageTooLarge);
    EXPECT_EQ(run(page, "return await new Promise((done) => chrome.storage.local.set({big: " + aboveTheBound +
                            "}, () => done(chrome.runtime.lastError.message)));"),
              Bridge::messageTooLarge);
    // Straight to the browser, past the API: refused there, before it is parsed or the sender is
    // checked; a value in place of the API's text is refused without its text being built.
    const std::string handler = "webkit.messageHandlers.korvalinExtension.postMessage";
    EXPECT_EQ(outcome(handler + "(" + aboveTheBound + ")"), Bridge::messageTooLarge);
    EXPECT_EQ(outcome(handler + "('\u00e9'.repeat(40 * 1024 * 1024))"), Bridge::messageTooLarge);
    EXPECT_EQ(outcome(handler + "({kind: 'call', big: " + aboveTheBound + "})"), "Denied.");
    // Below the bound it reaches storage, whose quota refuses it.
    EXPECT_EQ(outcome("chrome.storage.local.set({big: 'x'.repeat(60 * 1024 * 1024)})"), "QUOTA_BYTES quota exceeded");
    EXPECT_EQ(run(page, "return JSON.stringify(Object.keys(await chrome.storage.local.get(null)));"), "[]");
}

// A worker that answers every message with itself (one with `size` with that text's length), and
// echoes every message of a port back on it.
constexpr const char* echoingWorker = R"(
chrome.runtime.onMessage.addListener((message, sender, reply) => reply(message.size ? {size: message.size.length} : message));
chrome.runtime.onConnect.addListener((port) => port.onMessage.addListener((message) => port.postMessage(message)));
)";

// The longest text the window took in one script message while it watched, and how many it took.
class TakenTexts {
public:
    TakenTexts()
        : signal_(g_signal_lookup("script-message-with-reply-received", WEBKIT_TYPE_USER_CONTENT_MANAGER)),
          hook_(g_signal_add_emission_hook(signal_, 0, &TakenTexts::taken, this, nullptr)) {}
    ~TakenTexts() { g_signal_remove_emission_hook(signal_, hook_); }
    TakenTexts(const TakenTexts&) = delete;
    TakenTexts& operator=(const TakenTexts&) = delete;

    double longest = 0;  // in UTF-16 units
    int count = 0;
    int answerPieces = 0;  // the pages' requests for the next piece of a long answer

private:
    static gboolean taken(GSignalInvocationHint*, guint, const GValue* values, gpointer data) {
        auto self = static_cast<TakenTexts*>(data);
        auto value = JSC_VALUE(g_value_get_object(&values[1]));
        if (value && jsc_value_is_string(value)) {
            auto length = jsc_value_object_get_property(value, "length");
            auto units = jsc_value_to_double(length);
            g_object_unref(length);
            self->longest = std::max(self->longest, units);
            ++self->count;
            if (units < 32) {
                char* text = jsc_value_to_string(value);
                self->answerPieces += text && text[0] == '\x1c';
                g_free(text);
            }
        }
        return TRUE;
    }
    guint signal_;
    gulong hook_;
};

TEST_F(ExtensionFloodsTest, ALargeMessageTravelsInPiecesTheWindowTakesOneAtATime) {
    startEngine();
    auto echo = install("Echo", echoingWorker, {});
    auto page = ownPage(*echo);
    {
        TakenTexts taken;
        // There and back: 20 MiB to the worker, which answers with all of it, and again through a port.
        EXPECT_EQ(run(page,
                      "const text = 'x'.repeat(20 * 1024 * 1024);"
                      "const answer = await chrome.runtime.sendMessage(text);"
                      "const port = chrome.runtime.connect();"
                      "const back = new Promise((done) => port.onMessage.addListener(done));"
                      "port.postMessage(text + 'y');"
                      "return String(answer === text) + ' ' + String((await back) === text + 'y');"),
                  "true true");
        // Before, each went whole, 20 Mi units at once, taking the main thread for a good part of a second.
        EXPECT_LE(taken.longest, static_cast<double>(MessagePieces::largestPost));
        EXPECT_GT(taken.count, 4 * 20);
        // And back: each answer of 20 MiB came in pieces the page asked for one after another.
        EXPECT_GE(taken.answerPieces, 2 * 19);
    }
    // A text the pages' API does not send is refused by its length, before it is built.
    EXPECT_EQ(run(page,
                  "try { await webkit.messageHandlers.korvalinExtension.postMessage('x'.repeat(2 * 1024 * 1024));"
                  "  return 'taken'; } catch (e) { return e.message; }"),
              Bridge::messageTooLarge);
    // A message just within the bound arrives: the browser's bound leaves room for the call around
    // it, which the page measures too. Before, the page sent it and the browser refused it.
    EXPECT_EQ(
        run(page,
            "try { return String((await chrome.runtime.sendMessage({size: 'x'.repeat(64 * 1024 * 1024 - 100)})).size);"
            "} catch (e) { return e.message; }"),
        std::to_string(64 * 1024 * 1024 - 100));
}

TEST_F(ExtensionFloodsTest, AMessageLargerInUTF8BytesIsRefusedInThePageWithoutStallingTheWindow) {
    startEngine();
    auto big = install("Wide", "", {"storage"});
    auto page = ownPage(*big);
    auto outcome = [&](const std::string& call) {
        return run(page, "try { await " + call + "; return 'answered'; } catch (e) { return e.message; }");
    };
    // Two bytes each: 31 Mi of them fit in 64 MiB, 33 Mi do not, though both are fewer UTF-16 units.
    EXPECT_EQ(outcome("chrome.storage.local.set({wide: '\u00e9'.repeat(31 * 1024 * 1024)})"),
              "QUOTA_BYTES quota exceeded");
    EXPECT_EQ(outcome("chrome.storage.local.set({wide: '\u00e9'.repeat(33 * 1024 * 1024)})"), Bridge::messageTooLarge);
    // Three bytes each, twice the bound: it never leaves the page, and the window goes on answering.
    auto sent = startPageScript(page,
                                "try { await chrome.runtime.sendMessage({wide: '\u20ac'.repeat(43 * 1024 * 1024)});"
                                "  return 'sent'; } catch (e) { return e.message; }");
    auto answering = keys->answerWhile([&] { return sent->done; });
    ASSERT_TRUE(answering) << "a key went unheard";
    EXPECT_EQ(sent->text, Bridge::messageTooLarge);
    // Taken into the browser, such a text held the window for seconds.
    EXPECT_TRUE(answering->throughout()) << *answering;
    std::cout << *answering << "\n";
}

TEST_F(ExtensionFloodsTest, WritesToUnlimitedStorageCostWhatTheyWriteHoweverLargeTheStore) {
    startEngine();
    auto full = install("Store", "", {"storage", "unlimitedStorage"});
    auto fullPage = ownPage(*full);
    auto empty = install("Empty", "", {"storage", "unlimitedStorage"});
    auto emptyPage = ownPage(*empty);
    EXPECT_EQ(run(fullPage,
                  "const part = 'x'.repeat(30 * 1024 * 1024);"
                  "for (let i = 0; i < 4; ++i) await chrome.storage.local.set({['part' + i]: part + i});"
                  "return String(await chrome.storage.local.getBytesInUse(null) > 120 * 1024 * 1024);"),
              "true");
    // How long ten small writes take, in milliseconds.
    auto smallWrites = [&](WebKitWebView* page, int round) {
        return std::atof(run(page,
                             "const start = performance.now();"
                             "for (let i = 0; i < 10; ++i) await chrome.storage.local.set({['small" +
                                 std::to_string(round) + "-' + i]: i});"
                             "return String(performance.now() - start);")
                             .c_str());
    };
    // Over each store in turn, so that both meet the same load; the middle of each.
    std::vector<double> overEmpty, overFull;
    for (int round = 0; round < 9; ++round) {
        overEmpty.push_back(smallWrites(emptyPage, round));
        overFull.push_back(smallWrites(fullPage, round));
    }
    auto median = [](std::vector<double> times) {
        std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
        return times[times.size() / 2];
    };
    // Each small write read the whole store: a quarter of a second or more each at this size,
    // against milliseconds over an empty one.
    EXPECT_LT(median(overFull), 5 * median(overEmpty))
        << "ten small writes: " << median(overEmpty) << " ms over an empty store, " << median(overFull)
        << " ms over 120 MB";
    EXPECT_EQ(run(fullPage, "return JSON.stringify(await chrome.storage.local.get(['small0-0', 'small8-9']));"),
              "{\"small0-0\":0,\"small8-9\":9}");
}

// A receiver that takes nothing for a while: its onConnect starts a task that
// holds its process; what comes meanwhile waits.
constexpr const char* busyReceiver = R"(
chrome.runtime.onConnect.addListener((port) => {
  port.onMessage.addListener(() => {});
  setTimeout(() => { const end = Date.now() + 20000; while (Date.now() < end) {} }, 0);
});
)";

TEST_F(ExtensionFloodsTest, PortMessagesAreAllDeliveredInOrderOrThePortIsCutWithAnError) {
    startEngine();
    auto echo = install("Echo", echoingWorker, {});
    auto page = ownPage(*echo);
    // Far more than the bound of calls waiting, in one turn: every one arrives, and comes back, in order.
    EXPECT_EQ(run(page,
                  "const port = chrome.runtime.connect();"
                  "let next = 0, wrong = 0;"
                  "const all = new Promise((done) => port.onMessage.addListener((m) => {"
                  "  if (m.n !== next) ++wrong;"
                  "  if (++next === 5000) done();"
                  "}));"
                  "for (let n = 0; n < 5000; ++n) port.postMessage({n});"
                  "await all;"
                  "return next + ' back, ' + wrong + ' out of order';"),
              "5000 back, 0 out of order");

    // A receiver that takes nothing: past the bound, the sender's port is cut, and it hears why.
    auto busy = install("Busy", busyReceiver, {});
    auto sender = ownPage(*busy);
    EXPECT_EQ(run(sender,
                  "const port = chrome.runtime.connect();"
                  "const cut = new Promise((done) => port.onDisconnect.addListener(() =>"
                  "  done(chrome.runtime.lastError && chrome.runtime.lastError.message)));"
                  "for (let n = 0; n < 2000; ++n) port.postMessage({n});"
                  "const big = 'x'.repeat(1024 * 1024);"
                  "for (let n = 0; n < 160; ++n) port.postMessage({big});"
                  "const reason = await cut;"
                  "try { port.postMessage(1); return 'posted after the cut'; } catch (e) { return reason + ' / ' + e.message; }"),
              std::string(Bridge::portNotRead) + " / Attempting to use a disconnected port object");
}

TEST_F(ExtensionFloodsTest, EveryPortMessageReachesANativeHostAndEveryAnswerComesBack) {
    startEngine();
    auto extension = install("Native", "", {"nativeMessaging"});
    // The host sends back each frame it reads, as it came.
    auto ports = serveHost(*extension, "io.korvalin.echo", "#!/bin/sh\nexec cat\n");
    auto page = ownPage(*extension);
    EXPECT_EQ(run(page,
                  "const port = chrome.runtime.connectNative('io.korvalin.echo');"
                  "let next = 0, wrong = 0, ended = null;"
                  "const all = new Promise((done) => {"
                  "  port.onMessage.addListener((m) => { if (m.n !== next) ++wrong; if (++next === 5000) done(); });"
                  "  port.onDisconnect.addListener(() => { ended = chrome.runtime.lastError; done(); });"
                  "});"
                  "for (let n = 0; n < 5000; ++n) port.postMessage({n});"
                  "await all;"
                  "return next + ' back, ' + wrong + ' out of order, ' + (ended ? ended.message : 'open');"),
              "5000 back, 0 out of order, open");
}

// A worker whose listener promises an answer it never gives.
constexpr const char* promisingWorker = R"(
chrome.runtime.onMessage.addListener(() => true);
)";

TEST_F(ExtensionFloodsTest, AWorkerStoppedOwingAnAnswerLeavesItsSenderWithTheKnownError) {
    startEngine(400ms);
    engine->setWorkerAnswerTime(3s);
    auto worker = install("Promiser", promisingWorker, {});
    auto page = ownPage(*worker);
    EXPECT_EQ(run(page,
                  "try { return 'answered ' + await chrome.runtime.sendMessage('question'); }"
                  "catch (e) { return e.message; }",
                  60s),
              Bridge::closedWithoutAnswer);
    EXPECT_EQ(run(page,
                  "return await new Promise((done) => chrome.runtime.sendMessage('again', (answer) =>"
                  "  done(String(answer) + ': ' + (chrome.runtime.lastError && chrome.runtime.lastError.message))));",
                  60s),
              std::string("undefined: ") + Bridge::closedWithoutAnswer);
    EXPECT_EQ(loggedLines("it left an event unanswered"), 2) << ::testing::PrintToString(logged);
}

// A worker whose listeners answer only what they are asked to, and keep no channel open otherwise.
constexpr const char* choosyWorker = R"(
chrome.runtime.onMessage.addListener(() => {});
chrome.runtime.onMessage.addListener((message) => false);
chrome.runtime.onMessage.addListener((message, sender, reply) => { if (message === "answer") reply("answered"); });
)";

TEST_F(ExtensionFloodsTest, AMessageNoListenerAnswersOrKeepsOpenTellsItsSenderThePortClosed) {
    startEngine();
    auto worker = install("Choosy", choosyWorker, {});
    auto page = ownPage(*worker);
    auto outcome = [&](const std::string& message) {
        return run(page, "try { return String(await chrome.runtime.sendMessage('" + message +
                             "')); } catch (e) { return e.message; }");
    };
    EXPECT_EQ(outcome("answer"), "answered");
    EXPECT_EQ(outcome("ignore"), Bridge::closedBeforeAnswer);
    EXPECT_EQ(run(page,
                  "return await new Promise((done) => chrome.runtime.sendMessage('ignore', (answer) =>"
                  "  done(String(answer) + ': ' + (chrome.runtime.lastError && chrome.runtime.lastError.message))));"),
              std::string("undefined: ") + Bridge::closedBeforeAnswer);
}

TEST_F(ExtensionFloodsTest, ANativeHostThatNeverReadsIsCutAndTheWindowAnswersThroughout) {
    startEngine();
    auto flooder = install("Flooder", "", {"nativeMessaging"});
    // A host that never reads its input: the pipe fills and every write waits.
    auto ports = serveHost(*flooder, "io.korvalin.stuck", "#!/bin/sh\nexec sleep 600\n");
    auto page = ownPage(*flooder);

    // Megabyte messages as fast as the page can post them, first in one turn, then a few per
    // turn, until the host is cut.
    auto flood = startPageScript(page,
                                 "const port = chrome.runtime.connectNative('io.korvalin.stuck');"
                                 "let ended = null;"
                                 "port.onDisconnect.addListener(() => { ended = chrome.runtime.lastError.message; });"
                                 "const big = 'x'.repeat(1024 * 1024);"
                                 "let sent = 0;"
                                 "for (; sent < 400; ++sent) port.postMessage({big, n: sent});"
                                 "while (ended === null && sent < 1000) {"
                                 "  try { port.postMessage({big, n: sent}); } catch (e) { break; }"
                                 "  if (++sent % 4 == 0) await new Promise(r => setTimeout(r, 0));"
                                 "}"
                                 "while (ended === null) await new Promise(r => setTimeout(r, 10));"
                                 "return ended + ' after ' + sent;");
    auto answering = keys->answerWhile([&] { return flood->done; });
    ASSERT_TRUE(answering) << "a key went unheard";
    EXPECT_EQ(flood->text.substr(0, flood->text.find(" after ")), NativeHost::notReadingError) << flood->text;
    EXPECT_TRUE(runUntil([&] { return ports->count() == 0; }, 30s));
    std::cout << flood->text << "; " << *answering << "\n";
    // The engine hands over a burst of messages in one turn, and copying each out takes the main
    // thread: the window went without an answer for most of the flood when the page posted them
    // all at once. Taken one large message at a time, it answers in between.
    EXPECT_TRUE(answering->throughout()) << *answering;
}

TEST_F(ExtensionFloodsTest, LargeMessagesWaitingTheirTurnKeepTheOrderTheyWereSentIn) {
    startEngine();
    auto extension = install("Ordered",
                             "chrome.runtime.onConnect.addListener((port) => {"
                             "  const seen = [];"
                             "  port.onMessage.addListener((message) => {"
                             "    if (message.done) port.postMessage(seen.join()); else seen.push(message.n);"
                             "  });"
                             "});",
                             {});
    auto page = ownPage(*extension);
    // Every third is large and holds back what follows it until the browser has it.
    EXPECT_EQ(run(page,
                  "const port = chrome.runtime.connect();"
                  "const seen = new Promise((done) => port.onMessage.addListener(done));"
                  "const big = 'x'.repeat(100 * 1024);"
                  "for (let n = 0; n < 8; ++n) port.postMessage(n % 3 ? {n} : {n, big});"
                  "port.postMessage({done: true});"
                  "return await seen;"),
              "0,1,2,3,4,5,6,7");
}

// A worker that answers messages: {spin: ms} starts a task of that long after
// answering, {block: ms} runs that long before answering; anything else asks
// whether such a task has run in this worker.
constexpr const char* spinningWorker = R"(
self.spun = false;
chrome.runtime.onMessage.addListener((message, sender, reply) => {
  if (message && message.block) {
    const end = Date.now() + message.block; while (Date.now() < end) {}
    reply("blocked");
  } else if (message && message.spin) {
    setTimeout(() => { const end = Date.now() + message.spin; while (Date.now() < end) {} self.spun = true; }, 0);
    reply("spinning");
  } else {
    reply(self.spun ? "kept" : "fresh");
  }
});
)";

TEST_F(ExtensionFloodsTest, AWorkerRunningScriptIsNotStoppedAsIdleButOneThatNeverAnswersIs) {
    startEngine(400ms);
    engine->setWorkerAnswerTime(4s);
    auto worker = install("Spinner", spinningWorker, {});
    auto page = ownPage(*worker);
    auto ask = [&](const std::string& message) {
        return run(page, "return await chrome.runtime.sendMessage(" + message + ");", 60s);
    };
    // Busy in script well past the idle time, it keeps running: it answers from the same memory.
    EXPECT_EQ(ask("{spin: 2500}"), "spinning");
    auto waited = std::chrono::steady_clock::now() + 1200ms;  // three idle times: a stop would have come
    runUntil([&] { return std::chrono::steady_clock::now() > waited; }, 10s);
    EXPECT_EQ(ask("'state'"), "kept");
    EXPECT_EQ(loggedLines("Stopped the service worker"), 0) << ::testing::PrintToString(logged);

    // Stuck for good, it leaves the worker lifetime's probe unanswered: stopped, with the reason.
    EXPECT_EQ(ask("{spin: 1e9}"), "spinning");
    ASSERT_TRUE(runUntil([&] { return worker->backgroundView() == nullptr; }, 60s));
    const auto stuck = "Stopped the service worker of extension " + worker->uniqueID() +
                       ": it was stuck in one task, which ran for over ";
    EXPECT_EQ(loggedLines(stuck), 1) << ::testing::PrintToString(logged);
    // Its next event starts it afresh.
    EXPECT_EQ(ask("'state'"), "fresh");

    // Stuck in the listener of an event it owes an answer: the same reason, not the event.
    EXPECT_EQ(run(page, "chrome.runtime.sendMessage({block: 1e9}).catch(() => {}); return 'sent';"), "sent");
    ASSERT_TRUE(runUntil([&] { return loggedLines(stuck) == 2; }, 60s)) << ::testing::PrintToString(logged);
    EXPECT_EQ(loggedLines("unanswered"), 0) << ::testing::PrintToString(logged);
    EXPECT_EQ(ask("'state'"), "fresh");
}

// A worker that sets the same rules at each start, most of which the engine
// cannot apply: a redirect needs every site, alternatives are not supported.
// It takes them all away first, as some blockers do before adding theirs.
// "more" adds one more of those and answers once it is set.
constexpr const char* refusedRulesWorker = R"js(
const rules = [];
for (let id = 1; id <= 40; ++id)
  rules.push({id, action: {type: "redirect", redirect: {url: "https://b.example/"}}, condition: {urlFilter: "x" + id}});
for (let id = 41; id <= 43; ++id) rules.push({id, action: {type: "block"}, condition: {regexFilter: "(a|b)" + id}});
rules.push({id: 44, action: {type: "block"}, condition: {urlFilter: "blocked"}});
const ready = chrome.declarativeNetRequest.updateDynamicRules({removeRuleIds: rules.map((r) => r.id).concat([99])})
  .then(() => chrome.declarativeNetRequest.updateDynamicRules({addRules: rules}));
chrome.runtime.onMessage.addListener((message, sender, reply) => {
  ready.then(async () => {
    if (message === "more")
      await chrome.declarativeNetRequest.updateDynamicRules({removeRuleIds: [99],
        addRules: [{id: 99, action: {type: "block"}, condition: {regexFilter: "(c|d)"}}]});
    reply("set");
  });
  return true;
});
)js";

TEST_F(ExtensionFloodsTest, RulesNotAppliedAreLoggedOncePerChangeWithACountPerReason) {
    startEngine(400ms);
    auto worker = install("Rules", refusedRulesWorker, {"declarativeNetRequest"});
    auto page = ownPage(*worker);
    auto ask = [&](const std::string& message) {
        return run(page, "return await chrome.runtime.sendMessage('" + message + "');", 60s);
    };
    const auto heading = "Extension " + worker->uniqueID() + ": ";
    EXPECT_EQ(ask("go"), "set");
    ASSERT_TRUE(runUntil([&] { return loggedLines(heading + "43 network rules are not applied, 1 are.") == 1; }, 60s))
        << ::testing::PrintToString(logged);
    EXPECT_EQ(loggedLines("  40 rules: redirects and header changes need access to every site (first dynamic rule 1)"), 1)
        << ::testing::PrintToString(logged);
    EXPECT_EQ(loggedLines("  3 rules: regexFilter: alternatives are not supported (first dynamic rule 41)"), 1);
    EXPECT_EQ(loggedLines(" rule"), 3) << ::testing::PrintToString(logged);

    // Stopped and started again, the worker sets the same rules: nothing new to tell.
    ASSERT_TRUE(runUntil([&] { return worker->backgroundView() == nullptr; }, 60s));
    EXPECT_EQ(ask("go"), "set");
    // A change is told, after the restart's rules were applied.
    EXPECT_EQ(ask("more"), "set");
    ASSERT_TRUE(runUntil([&] { return loggedLines("  4 rules: regexFilter: alternatives are not supported") == 1; }, 60s))
        << ::testing::PrintToString(logged);
    EXPECT_EQ(loggedLines("network rules are not applied"), 2) << ::testing::PrintToString(logged);
}

}  // namespace
}  // namespace korvalin::guitest
