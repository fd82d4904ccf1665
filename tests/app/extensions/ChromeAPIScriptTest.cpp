/*
 * Loads the script that gives extensions their chrome API into a bare JavaScriptCore context and
 * plays the program's side of the conversation. Calls made by a test land in the script's posted
 * list, where open shows the unanswered ones and take picks the oldest to answer; events go in as
 * the answer to a pull, and listeners' answers come out with the pull after it. Globals last from
 * one run to the next within a test. Promise callbacks run only after the script that settled them
 * has ended, so tests answer in one run and read the effect in the next.
 */
#include "extensions/engine/ChromeAPIScript.h"

#include <gtest/gtest.h>
#include <jsc/jsc.h>

namespace korvalin {
namespace {

using Json = nlohmann::json;

// The shim in a bare script context, with a message handler whose answers
// the test gives by hand.
class ChromeAPIScriptTest : public ::testing::Test {
protected:
    // The message handler has to exist before the shim is loaded, because a page's shim posts its
    // first pull while loading. That pull is posted[0] in the tests below, ahead of any call they
    // make.
    void SetUp() override {
        context = jsc_context_new();
        // An answer travels as an error, so resolve here rejects the promise too, with 0x1f in
        // front of the JSON; reject passes an unmarked error, which the extension sees as a
        // failure. A text starting with 0x1e has more to follow and is answered null at once. One
        // starting with 0x1d is the last piece, and the joined text is then handled like a short
        // message. The first word of the header, which ends at the newline, is the key the pieces
        // are joined under.
        run(R"(
            var posted = [];
            // Pieces of long texts as the program takes them: each one's length and last unit.
            var pieces = [], partial = {};
            var webkit = {messageHandlers: {h: {postMessage(text) {
                // Messages travel as JSON text; the program answers with marked JSON text in an error.
                if (typeof text !== "string") throw new Error("a message that is not text");
                if (text[0] === "\x1e" || text[0] === "\x1d") {
                    pieces.push([text.length, text.charCodeAt(text.length - 1)]);
                    const key = text.slice(1, text.indexOf("\n")).split(" ")[0];
                    partial[key] = (partial[key] || "") + text.slice(text.indexOf("\n") + 1);
                    if (text[0] === "\x1e") return Promise.reject(new Error("\x1fnull"));
                    text = partial[key];
                    delete partial[key];
                }
                const m = JSON.parse(text);
                return new Promise((resolve, reject) => posted.push({m, reject,
                    resolve: (v) => reject(new Error("\x1f" + JSON.stringify(v === undefined ? null : v)))}));
            }}}};
            // The oldest unanswered message of a kind, answered and marked.
            function take(kind) {
                const p = posted.find((p) => p.m.kind === kind && !p.done);
                if (!p) throw new Error("nothing of kind " + kind);
                p.done = true;
                return p;
            }
            function open(kind) { return posted.filter((p) => p.m.kind === kind && !p.done).map((p) => p.m); }
        )");
        Json configuration = {
            {"handler", "h"}, {"token", "T"}, {"kind", "page"}, {"id", "ext"},
            {"baseURL", "webkit-extension://abc/"}, {"manifest", manifest()},
            {"messages", {{"greeting", "Hello $2, from $1 ($$1)"}, {"plain", "Plain"}}},
        };
        run(chromeAPIScript(configuration));
    }
    void TearDown() override { g_object_unref(context); }
    // SetUp builds the configuration from this, so a derived fixture's manifest is in place before
    // the shim loads. SetUp runs after construction, which is why the override is the one called.
    virtual Json manifest() const { return {{"name", "N"}, {"version", "1"}}; }

    // Runs a script and gives its value as JSON text ("undefined" for none).
    std::string run(const std::string& script) {
        JSCValue* value = jsc_context_evaluate(context, script.c_str(), -1);
        // The context keeps an exception until it is cleared, so without the clear a later run
        // would report this one again. The failure does not end the test.
        if (auto exception = jsc_context_get_exception(context)) {
            ADD_FAILURE() << jsc_exception_report(exception);
            jsc_context_clear_exception(context);
        }
        // Stays as it is when the script gives no value or one without a JSON form. Strings come
        // back as JSON, quotes included, which is why expectations read "\"Plain\"" rather than
        // "Plain".
        std::string text = "undefined";
        if (value && !jsc_value_is_undefined(value)) {
            char* json = jsc_value_to_json(value, 0);
            if (json) text = json;
            g_free(json);
        }
        if (value) g_object_unref(value);
        return text;
    }

    JSCContext* context = nullptr;
};

TEST_F(ChromeAPIScriptTest, CallbacksGetLastErrorOnlyWhileTheyRun) {
    run(R"(
        var seen = [];
        chrome.storage.local.get("k", (value) => seen.push({value, error: chrome.runtime.lastError}));
        chrome.storage.local.get("k", (value) => seen.push({value, error: chrome.runtime.lastError}));
        chrome.storage.local.get("k").then((value) => seen.push({promise: value}), (e) => seen.push({rejected: e.message}));
        chrome.storage.local.get("k").then((value) => seen.push({promise: value}), (e) => seen.push({rejected: e.message}));
    )");
    // m.t is the configuration's token, which goes with the call next to its name and arguments.
    // The callbacks of the first two calls are not among the arguments.
    auto calls = Json::parse(run("open('call').map((m) => [m.kind, m.api, m.args, m.t])"));
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0], Json::parse(R"(["call", "storage.local.get", ["k"], "T"])"));
    // take picks the oldest open call, so the four answers go to the four calls in the order they
    // were made: callback success, callback failure, promise success, promise failure.
    run(R"(
        take('call').resolve({k: 1});
        take('call').reject(new Error("boom"));
        take('call').resolve({k: 2});
        take('call').reject(new Error("bang"));
    )");
    // JSON leaves out undefined members, so the missing "error" shows that lastError was unset in
    // the first callback, and the missing "value" that the second got none. The failed promise
    // carries its error itself.
    EXPECT_EQ(Json::parse(run("seen")), Json::parse(R"([{"value": {"k": 1}}, {"error": {"message": "boom"}},
                                                    {"promise": {"k": 2}}, {"rejected": "bang"}])"));
    EXPECT_EQ(run("chrome.runtime.lastError"), "undefined");
}

// A context names itself by a key of its own from its first message on, and
// says hello in each message until one is answered: nothing waits for a hello.
TEST_F(ChromeAPIScriptTest, ContextsNameThemselvesAndSayHelloUntilAnswered) {
    run("chrome.storage.local.get('a'); chrome.storage.local.get('b');");
    // All three are still unanswered here, so each of them has to carry the greeting: whichever
    // arrives first can then open the context.
    auto sent = Json::parse(run("posted.map((p) => [p.m.kind, p.m.k, p.m.hello])"));
    ASSERT_EQ(sent.size(), 3u);  // the pull, then both calls, none waiting for an answer
    EXPECT_EQ(sent[0][0], "pull");
    for (const auto& message : sent) {
        EXPECT_EQ(message[1], sent[0][1]);
        EXPECT_EQ(message[2], (Json{{"url", ""}, {"top", true}}));
    }
    EXPECT_TRUE(sent[0][1].is_string() && !sent[0][1].get<std::string>().empty());

    // One answer to any message is enough to end the greeting. It needs a run of its own, as the
    // shim learns of the answer only after this script has ended. Of the two calls then open,
    // index 0 is 'b', sent earlier with a greeting, and index 1 is 'c', sent without.
    run("take('call').resolve({});");
    run("chrome.storage.local.get('c');");
    EXPECT_EQ(run("[open('call').length, 'hello' in open('call')[1], open('call')[1].k === posted[0].m.k]"),
              "[2,false,true]");
    // Another context has a key of its own.
    Json other = {{"handler", "h"}, {"token", "T"}, {"kind", "content"}, {"id", "ext"}, {"baseURL", "x:/"}};
    // Loading the shim again in the same global replaces chrome but leaves the posted list, so the
    // newest message comes from the second context and posted[0] still from the first.
    run(chromeAPIScript(other));
    run("chrome.storage.local.get('d');");
    EXPECT_EQ(run("posted[posted.length - 1].m.k !== posted[0].m.k"), "true");
}

TEST_F(ChromeAPIScriptTest, SynchronousMembersComeFromTheConfiguration) {
    // Names are matched without regard to case. In "($$1)" the doubled dollar stands for one
    // dollar sign and the 1 stays plain text, giving "($1)" instead of "(a)".
    EXPECT_EQ(run("chrome.i18n.getMessage('GREETING', ['a', 'b'])"), "\"Hello b, from a ($1)\"");
    // A single string counts as a list of one, so $1 is "only" and $2, which has no substitution,
    // becomes empty.
    EXPECT_EQ(run("chrome.i18n.getMessage('greeting', 'only')"), "\"Hello , from only ($1)\"");
    EXPECT_EQ(run("chrome.i18n.getMessage('plain')"), "\"Plain\"");
    EXPECT_EQ(run("chrome.i18n.getMessage('missing')"), "\"\"");
    // The base URL already ends in a slash, so a leading slash in the path must not give a second
    // one; with and without it the result has the same shape.
    EXPECT_EQ(run("chrome.runtime.getURL('/a/b.html')"), "\"webkit-extension://abc/a/b.html\"");
    EXPECT_EQ(run("chrome.extension.getURL('x')"), "\"webkit-extension://abc/x\"");
    EXPECT_EQ(run("chrome.runtime.id"), "\"ext\"");
    // getManifest gives a copy each time.
    EXPECT_EQ(run("(() => { chrome.runtime.getManifest().name = 'changed'; return chrome.runtime.getManifest().name })()"),
              "\"N\"");
    EXPECT_EQ(run("browser === chrome"), "true");
}

// A content world gets its API from two scripts, the second the same text for
// every extension; each namespace is made on its first read and then stays.
TEST_F(ChromeAPIScriptTest, ContentWorldsMakeEachNamespaceOnFirstRead) {
    Json configuration = {{"handler", "h"}, {"token", ""}, {"kind", "content"}, {"id", "one"},
                          {"baseURL", "webkit-extension://abc/"}, {"manifest", {{"name", "N"}}},
                          {"messages", {{"plain", "Plain"}}}};
    auto first = chromeAPIContentScripts(configuration);
    configuration["id"] = "two";
    auto second = chromeAPIContentScripts(configuration);
    // Only the configuration text may depend on the extension. An id that found its way into the
    // API text would make it differ here.
    EXPECT_EQ(first.api, second.api);
    EXPECT_NE(first.configuration, second.configuration);

    // The fixture has already put a page's API in this global. Without removing it, the checks
    // below could pass on the old objects.
    run("delete globalThis.chrome; delete globalThis.browser;");
    // The API text knows no extension, so it depends on what the configuration script left behind
    // and has to run second. The id "two" read below can have come only from there.
    run(second.configuration);
    run(second.api);
    // Symbol.for gives the same symbol to any script that asks for that name, so the configuration
    // must not stay reachable under it after the API has taken it.
    EXPECT_EQ(run("globalThis[Symbol.for('korvalin.content')]"), "undefined");
    // Nothing has read a namespace yet, but Object.keys already has to list all four. Content
    // scripts get no browser alias, no tabs and no native connections.
    EXPECT_EQ(run("[Object.keys(chrome), typeof browser, typeof chrome.tabs, typeof chrome.runtime.connectNative]"),
              R"([["runtime","storage","i18n","extension"],"undefined","undefined","undefined"])");
    // Listeners live on these objects, so a second read that made a new one would lose what was
    // added to the first.
    EXPECT_EQ(run("chrome.runtime === chrome.runtime && chrome.storage.local === chrome.storage.local"), "true");
    EXPECT_EQ(run("[chrome.runtime.id, chrome.i18n.getMessage('plain'), chrome.extension.getURL('x')]"),
              R"(["two","Plain","webkit-extension://abc/x"])");

    // Calls and events go through the namespaces made late as through any other.
    run(R"(
        var heard = [];
        chrome.runtime.onMessage.addListener((message, sender, respond) => { heard.push(message); respond("ok"); });
        chrome.storage.local.get("k");
        var world = open('call')[0].k;
    )");
    EXPECT_EQ(Json::parse(run("open('call').map((m) => m.api)")), Json::parse(R"(["storage.local.get"])"));
    // (The page context of the fixture pulls as well.)
    run("var pull = posted.find((p) => p.m.kind === 'pull' && p.m.k === world); pull.done = true;"
        "pull.resolve([{name: 'runtime.onMessage', reply: 5, args: [{a: 1}, {id: 'two'}]}]);");
    // Only the pull with this world's key was answered, so the message arrives here; its reply
    // number 5 has to come back in this world's next pull, not in that of the fixture's page.
    EXPECT_EQ(run("heard"), R"([{"a":1}])");
    EXPECT_EQ(Json::parse(run("open('pull').filter((m) => m.k === world).map((m) => m.answers)")),
              Json::parse(R"([[{"kind": "respond", "reply": 5, "value": "ok"}]])"));

    // A script that sets a namespace of its own keeps it.
    run("chrome.i18n = 5;");
    EXPECT_EQ(run("chrome.i18n"), "5");
}

TEST_F(ChromeAPIScriptTest, ScriptsTravelAsSourceTextAndCallbacksStayBehind) {
    run(R"(
        var got;
        chrome.scripting.executeScript({target: {tabId: 2}, func: (a) => a + 1, args: [1]}, (r) => { got = r; });
        browser.scripting.executeScript({target: {tabId: 2}, function: function f() { return 2; }});
    )");
    // JSON would silently drop a function, so its source text is sent instead. The older option
    // name "function" is sent as "func", and the callback that follows the first call's options is
    // left out of the arguments.
    auto calls = Json::parse(run("open('call').map((m) => m.args)"));
    EXPECT_EQ(calls, Json::parse(R"([[{"target": {"tabId": 2}, "func": "(a) => a + 1", "args": [1]}],
                                     [{"target": {"tabId": 2}, "func": "function f() { return 2; }"}]])"));
    run("take('call').resolve([{frameId: 0, result: 2}]);");
    EXPECT_EQ(Json::parse(run("got")), Json::parse(R"([{"frameId": 0, "result": 2}])"));
}

TEST_F(ChromeAPIScriptTest, DispatchesAPulledBatchInOrder) {
    // Message 1 is answered while its listener runs, message 2 not at all, and message 3 returns
    // true to keep its channel open. setTimeoutLike is never declared, so the assignment makes a
    // global that a later run can call.
    run(R"(
        var log = [];
        chrome.runtime.onMessage.addListener((message, sender, respond) => {
            log.push("message " + message.n);
            if (message.n === 1) respond({got: 1});
            if (message.n === 3) { setTimeoutLike = respond; return true; }
        });
        chrome.storage.onChanged.addListener((changes, area) => log.push("changed " + area + " " + changes.k.newValue));
        chrome.storage.local.onChanged.addListener((changes) => log.push("local " + changes.k.newValue));
        chrome.runtime.onInstalled.addListener((details) => log.push("installed " + details.reason));
    )");
    // Listeners are reported, the latest list last.
    auto listens = Json::parse(run("open('listen')"));
    ASSERT_FALSE(listens.empty());
    // The names come sorted, not in the order the listeners were added, where runtime.onInstalled
    // was last.
    EXPECT_EQ(listens.back()["events"], (Json{"runtime.onInstalled", "runtime.onMessage", "storage.local.onChanged",
                                              "storage.onChanged"}));

    run(R"(take('pull').resolve([
        {name: "runtime.onMessage", reply: 5, args: [{n: 1}, {id: "ext"}]},
        {name: "storage.onChanged", args: [{k: {newValue: 9}}, "local"]},
        {name: "runtime.onMessage", reply: 6, args: [{n: 2}, {id: "ext"}]},
        {name: "runtime.onMessage", reply: 7, args: [{n: 3}, {id: "ext"}]},
        {name: "runtime.onInstalled", args: [{reason: "install"}]},
    ]);)");
    // The single storage.onChanged event for the "local" area reaches both the general listener
    // and the one on storage.local, and both run before the next event of the batch.
    EXPECT_EQ(Json::parse(run("log")),
              (Json{"message 1", "changed local 9", "local 9", "message 2", "message 3", "installed install"}));
    // The pump pulls again at once, with the answers the batch gave.
    EXPECT_EQ(Json::parse(run("open('pull').map((m) => m.answers)")),
              Json::parse(R"([[{"kind": "respond", "reply": 5, "value": {"got": 1}}, {"kind": "noResponse", "reply": 6}]])"));
    // Answers that went with the pull must not be sent a second time as messages of their own.
    // Reply 7 is in neither place yet, as its listener returned true.
    EXPECT_EQ(run("open('respond').length + open('noResponse').length"), "0");
    // The kept channel answers later, on its own.
    run("setTimeoutLike('late')");
    EXPECT_EQ(Json::parse(run("open('respond').map((m) => [m.reply, m.value])")), Json::parse(R"([[7, "late"]])"));
    // A pull that brings nothing to answer carries no answers.
    run("take('pull').resolve([]);");
    EXPECT_EQ(run("open('pull').map((m) => 'answers' in m)"), "[false]");
}

TEST_F(ChromeAPIScriptTest, NativeConnectionsGoThroughTheProgram) {
    run(R"(
        var log = [];
        var port = chrome.runtime.connectNative("io.korvalin.echo");
        port.onMessage.addListener((message) => log.push(message));
        port.postMessage({a: 1});
        chrome.runtime.connectNative("missing").onDisconnect.addListener(
            () => log.push("gone: " + chrome.runtime.lastError.message));
        chrome.runtime.sendNativeMessage("io.korvalin.echo", {b: 2}, (answer) => log.push(answer));
    )");
    // The context numbers its ports itself, L1 and then L2, so it can post to a port before the
    // connection is answered. Posted messages go as a list of pairs of port and message, hence the
    // deep nesting, and the post keeps its place between the two connects.
    EXPECT_EQ(Json::parse(run("open('call').map((m) => [m.api, m.args])")), Json::parse(R"([
        ["runtime.connectNative", ["io.korvalin.echo", "L1"]],
        ["runtime.port.post", [[["L1", {"a": 1}]]]],
        ["runtime.connectNative", ["missing", "L2"]],
        ["runtime.sendNativeMessage", ["io.korvalin.echo", {"b": 2}]]])"));
    // These two answers belong to the first connect and to the post, so the rejection that follows
    // meets the connect to "missing". A failed connection shows as a disconnect with lastError set
    // while the listener runs.
    run("take('call').resolve(null); take('call').resolve(null);");
    run("take('call').reject(new Error('No such host'));");
    EXPECT_EQ(Json::parse(run("log")), Json::parse(R"(["gone: No such host"])"));
    run("take('call').resolve({c: 3});");
    // The event names its port by the number the context gave it, which is how it finds the
    // onMessage listener of the first connection.
    run("take('pull').resolve([{name: 'port.message', args: ['L1', {echo: 1}]}]);");
    EXPECT_EQ(Json::parse(run("log")), Json::parse(R"(["gone: No such host", {"c": 3}, {"echo": 1}])"));
}

TEST_F(ChromeAPIScriptTest, OffersTheManifestsActionAndSendsImagesAsBase64) {
    Json configuration = {{"handler", "h"}, {"token", "T"}, {"kind", "page"}, {"id", "ext"},
                          {"baseURL", "webkit-extension://abc/"},
                          {"manifest", {{"manifest_version", 2}, {"browser_action", Json::object()}}}};
    run(chromeAPIScript(configuration));
    // Of the three action namespaces a page gets the one its manifest declares, here
    // browser_action; tabs is there without being declared.
    EXPECT_EQ(run("[typeof chrome.browserAction, typeof chrome.pageAction, typeof chrome.action, typeof chrome.tabs]"),
              R"(["object","undefined","undefined","object"])");
    run(R"(chrome.browserAction.setIcon({tabId: 3, imageData: {16: {width: 1, height: 1,
            data: new Uint8ClampedArray([255, 0, 128, 255])}}});)");
    auto calls = Json::parse(run("open('call')"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]["api"], "browserAction.setIcon");
    // The pixel's four bytes ff 00 80 ff become base64: the first three give "/wCA", and the last
    // one "/w" with two padding signs. As plain JSON a typed array would turn into an object with
    // one member for each byte.
    EXPECT_EQ(calls[0]["args"], Json::parse(R"([{"tabId": 3, "imageData": {"16": {"width": 1, "height": 1, "data": "/wCA/w=="}}}])"));
}

// What published extensions touch while their background starts: every event of
// the offered namespaces takes listeners, and the enum objects are there.
TEST_F(ChromeAPIScriptTest, OffersEveryEventAndEnumOfItsNamespacesForEitherManifestVersion) {
    // Version 2 last: the calls below go through its objects.
    for (int version : {3, 2}) {
        SCOPED_TRACE(version);
        Json configuration = {{"handler", "h"}, {"token", "T"}, {"kind", "page"}, {"id", "EXT"},
                              {"baseURL", "webkit-extension://abc/"},
                              {"manifest", {{"manifest_version", version},
                                            {version == 2 ? "browser_action" : "action", Json::object()}}}};
        run(chromeAPIScript(configuration));
        const std::string action = version == 2 ? "browserAction" : "action";
        const std::vector<std::string> eventNames = {
            "runtime.onInstalled", "runtime.onStartup", "runtime.onSuspend", "runtime.onUpdateAvailable",
            "runtime.onMessageExternal", "runtime.onConnectExternal", "runtime.onRestartRequired",
            "tabs.onReplaced", "tabs.onMoved", "tabs.onHighlighted", "tabs.onAttached", "tabs.onDetached",
            "tabs.onZoomChange", "tabs.onUpdated", "windows.onCreated", "windows.onRemoved", "windows.onBoundsChanged",
            "windows.onFocusChanged", "permissions.onRemoved", "commands.onCommand", "storage.session.onChanged",
            action + ".onClicked", action + ".onUserSettingsChanged", "extension.onRequest"};
        for (const auto& name : eventNames) {
            // Each name is checked in a script of its own, so an event that is missing fails under
            // its own name and the loop goes on. After the removal the event must count as empty
            // again.
            EXPECT_EQ(run("(() => { const e = chrome." + name + "; const f = () => {}; e.addListener(f);"
                          "const had = e.hasListener(f); e.removeListener(f); return had && !e.hasListeners(); })()"),
                      "true")
                << name;
        }
        // The values follow no single rule that could derive them from the keys: CHROME_UPDATE
        // keeps its underscore, LOCKED_FULLSCREEN and X86_64 take a hyphen, and MAIN stays in
        // capitals.
        EXPECT_EQ(run("[chrome.runtime.OnInstalledReason.INSTALL, chrome.runtime.OnInstalledReason.CHROME_UPDATE,"
                      " chrome.runtime.PlatformArch.X86_64, chrome.runtime.PlatformOs.LINUX, chrome.tabs.TabStatus.COMPLETE,"
                      " chrome.windows.WindowState.LOCKED_FULLSCREEN, chrome.scripting.ExecutionWorld.MAIN,"
                      " chrome.storage.AccessLevel.TRUSTED_CONTEXTS, chrome.tabs.ZoomSettingsScope.PER_TAB]"),
                  R"(["install","chrome_update","x86-64","linux","complete","locked-fullscreen","MAIN","TRUSTED_CONTEXTS","per-tab"])");
        // Methods that go to the program, as named there; the older tab calls exist only for version 2.
        const std::vector<std::string> methods = {
            action + ".getBadgeTextColor", action + ".setBadgeTextColor", "runtime.setUninstallURL",
            "scripting.registerContentScripts", "scripting.getRegisteredContentScripts",
            "scripting.updateContentScripts", "scripting.unregisterContentScripts", "i18n.getAcceptLanguages"};
        for (const auto& name : methods) EXPECT_EQ(run("typeof chrome." + name), "\"function\"") << name;
        for (const char* legacy : {"executeScript", "insertCSS", "removeCSS"})
            EXPECT_EQ(run(std::string("typeof chrome.tabs.") + legacy), version == 2 ? "\"function\"" : "\"undefined\"");
        // The configuration's id is "EXT" here, so this also shows that the predefined message
        // gives it in lower case.
        EXPECT_EQ(run("chrome.i18n.getMessage('@@extension_id')"), "\"ext\"");
    }
    run("var keys; chrome.storage.local.getKeys().then((k) => { keys = k; }); chrome.tabs.executeScript(2, {code: '1'});");
    // getKeys has no message of its own: it asks for the whole area with a null key and takes the
    // names from the answer, in the answer's order, so {b, a} gives "b" before "a".
    auto calls = Json::parse(run("open('call').map((m) => [m.api, m.args])"));
    EXPECT_EQ(calls, Json::parse(R"([["storage.local.get", [null]], ["tabs.executeScript", [2, {"code": "1"}]]])"));
    run("take('call').resolve({b: 1, a: 2});");
    EXPECT_EQ(run("keys"), R"(["b","a"])");
}

TEST_F(ChromeAPIScriptTest, ALongTextGoesInPiecesThatKeepSurrogatePairsWhole) {
    // Two-unit characters, once from an even and once from an odd place: some piece ends inside a pair unless kept
    // whole.
    run(R"(
        var values = ["\u{1F600}".repeat(1200000), "x" + "\u{1F600}".repeat(1200000)];
        for (const value of values) chrome.storage.local.set({value});
    )");
    // The second waits until the program says it took the first.
    EXPECT_EQ(run("open('call').length"), "1");
    // The shim asks with a message of kind "taken" whether the long text has arrived. Until this
    // is answered the second call stays behind, which keeps the pieces of the two texts from
    // mixing.
    run("take('taken').resolve(null)");
    auto texts = Json::parse(run("pieces"));
    // Each value has about 2,400,000 units, and a piece holds about 1,048,576 of them, so each
    // text needs at least three pieces.
    ASSERT_GE(texts.size(), 6u);
    for (const auto& piece : texts) {
        EXPECT_LE(piece[0].get<int>(), 1024 * 1024 + 64);
        // A last unit from 0xd800 to 0xdbff is the first half of a pair whose second half would
        // open the next piece. The extra 64 units allowed above leave room for a piece's header.
        EXPECT_FALSE(piece[1].get<int>() >= 0xd800 && piece[1].get<int>() <= 0xdbff) << piece;
    }
    EXPECT_EQ(run("open('call').map((m, i) => m.args[0].value === values[i]).join()"), "\"true,true\"");
}

// An extension that follows navigations, to filter them by address.
class ChromeAPIScriptUrlFilterTest : public ChromeAPIScriptTest {
protected:
    Json manifest() const override { return {{"name", "N"}, {"version", "1"}, {"permissions", {"webNavigation"}}}; }
};

TEST_F(ChromeAPIScriptUrlFilterTest, PatternsMatchInLinearTimeAndWhatCannotIsRefused) {
    // A pattern that would keep a backtracking matcher busy for longer than the universe has
    // existed on this short address (2^64 ways to split the run of a's): the events below
    // are answered only by a matcher whose time grows with the address alone.
    const std::string slow = "https://" + std::string(64, 'a');
    // The (?i) in "anchored" applies from its place on, so "PATH" also matches "path". "origin" is
    // tried on the address without query and fragment, and the empty filter "all" lets everything
    // through. Of the refused patterns, some need backtracking, such as back references and
    // lookarounds, and others are malformed or repeat more than 1000 times. An error other than
    // SyntaxError puts its message in the list and so fails the comparison.
    run(R"js(
        var heard = [];
        for (const [name, filter] of [["nested", {urlMatches: "(a+)+b"}],
                                      ["anchored", {urlMatches: "^https://[a-z]+\\.example/(?i)PATH$"}],
                                      ["origin", {originAndPathMatches: "^https://x\\.example/p[0-9]{2}$"}],
                                      ["all", {}]])
            chrome.webNavigation.onCompleted.addListener((d) => heard.push(name + " " + d.url), {url: [filter]});
        var refused = [];
        for (const pattern of ["(a)\\1", "(?=a)", "a(?!b)", "(?<=a)b", "a**", "(a", "a{1001}"])
            try { chrome.webNavigation.onCompleted.addListener(() => {}, {url: [{urlMatches: pattern}]}); }
            catch (error) { refused.push(error instanceof SyntaxError ? pattern : error.message); }
    )js");
    EXPECT_EQ(Json::parse(run("refused")), (Json{"(a)\\1", "(?=a)", "a(?!b)", "(?<=a)b", "a**", "(a", "a{1001}"}));

    // Each event is followed by a comma, the last one too, which a JavaScript array literal
    // allows.
    std::string events;
    for (const std::string& url :
         {slow, slow + "b", std::string("https://a.example/path"), std::string("https://a.example/path/more"),
          std::string("https://x.example/p12?q#f")})
        events += Json{{"name", "webNavigation.onCompleted"}, {"args", Json::array({Json{{"url", url}}})}}.dump() + ",";
    // The bare context has no URL class; pages and workers do. This one reads what the filters use.
    run(R"js(globalThis.URL = class {
        constructor(href) {
            const [, protocol, hostname, pathname, search] = /^([a-z]+:)\/\/([^/?#]*)([^?#]*)(\?[^#]*)?/.exec(href);
            Object.assign(this, {protocol, hostname, pathname: pathname || "/", search: search || "", port: "",
                                 origin: protocol + "//" + hostname});
        }
    };)js");
    run("take('pull').resolve([" + events + "]);");
    // Listeners run in the order they were added, for one address after the other. The first
    // address has no b, so only "all" hears it; "/path/more" fails the $ of "anchored"; and
    // "p12?q#f" passes "origin" because only "p12" is left at its end.
    EXPECT_EQ(Json::parse(run("heard")), (Json{"all " + slow, "nested " + slow + "b", "all " + slow + "b",
                                               "anchored https://a.example/path", "all https://a.example/path",
                                               "all https://a.example/path/more", "origin https://x.example/p12?q#f",
                                               "all https://x.example/p12?q#f"}));
}

TEST_F(ChromeAPIScriptUrlFilterTest, ARepetitionAfterQuotedTextRepeatsItsLastCharacterOnly) {
    run(R"js(
        var heard = [];
        for (const [name, pattern] of [["dots", "^https://x\\.example/\\Qa.\\E*$"],
                                       ["twice", "^https://x\\.example/\\Qab\\E{2}$"]])
            chrome.webNavigation.onCompleted.addListener((d) => heard.push(name + " " + d.url), {url: [{urlMatches: pattern}]});
        globalThis.URL = class { constructor(href) { Object.assign(this, {href, protocol: "https:", search: ""}); } };
    )js");
    std::string events;
    // In "dots" the star repeats only the quoted dot, so "a" and "a.." match, while repeating the
    // whole "a." would take "" and "a.a." instead. In "twice" the {2} doubles only the b, so "abb"
    // matches and "abab" does not.
    for (const char* path : {"", "a", "a..", "a.a.", "abb", "abab", "ab"})
        events += Json{{"name", "webNavigation.onCompleted"},
                       {"args", Json::array({Json{{"url", std::string("https://x.example/") + path}}})}}
                      .dump() +
                  ",";
    run("take('pull').resolve([" + events + "]);");
    EXPECT_EQ(Json::parse(run("heard")), (Json{"dots https://x.example/a", "dots https://x.example/a..",
                                               "twice https://x.example/abb"}));
}

}  // namespace
}  // namespace korvalin
