// Pages that try to freeze the window, fill its memory or drive the disk,
// served from the local test server to a real browser window.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <ctime>
#include <fstream>
#include <unistd.h>

#include "gui/BrowserWindowFixture.h"
#include "gui/LocalServer.h"
#include "gui/MainLoop.h"
#include "gui/PageScript.h"
#include "gui/PointerClicks.h"
#include "platform/FaviconLoader.h"

namespace korvalin::guitest {
namespace {

using korvalin::fixtures::url;

void appendBigEndian(std::string& to, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) to += static_cast<char>((value >> shift) & 0xff);
}

void appendChunk(std::string& png, const char* type, const std::string& data) {
    appendBigEndian(png, static_cast<std::uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    png += body;
    appendBigEndian(png, static_cast<std::uint32_t>(
                             crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// A valid PNG of side × side transparent pixels: under 1 MB on the wire,
// 1 GB once decoded. Its pixel data is one compressed run of rows repeated:
// each run ends with a full flush, which makes the runs independent.
std::string pictureBomb(std::uint32_t side = 16000) {
    constexpr std::uint32_t rowsPerRun = 100;
    const std::uint32_t rowBytes = 1 + side * 4;
    std::string run;
    {
        z_stream stream{};
        deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
        std::string zeros(std::size_t(rowBytes) * rowsPerRun, '\0');
        run.resize(zeros.size() / 500 + 1024);
        stream.next_in = reinterpret_cast<Bytef*>(zeros.data());
        stream.avail_in = static_cast<uInt>(zeros.size());
        stream.next_out = reinterpret_cast<Bytef*>(run.data());
        stream.avail_out = static_cast<uInt>(run.size());
        deflate(&stream, Z_FULL_FLUSH);
        run.resize(stream.total_out);
        deflateEnd(&stream);
    }
    std::string pixels = "\x78\xda";
    for (std::uint32_t row = 0; row < side; row += rowsPerRun) pixels += run;
    pixels += std::string("\x03\x00", 2);  // the last, empty block
    // Adler-32 of zeros: the sum stays 1, the sum of sums is the length.
    std::uint64_t length = std::uint64_t(rowBytes) * side;
    appendBigEndian(pixels, static_cast<std::uint32_t>(((length % 65521) << 16) | 1));

    std::string header;
    appendBigEndian(header, side);
    appendBigEndian(header, side);
    header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA
    std::string png("\x89PNG\r\n\x1a\n", 8);
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", pixels);
    appendChunk(png, "IEND", "");
    return png;
}

std::int64_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::int64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// The longest time the main loop went without answering a 10 ms timer.
class LoopWatch {
public:
    LoopWatch() : last_(mainThreadMicroseconds()) {
        source_ = g_timeout_add(10, &LoopWatch::tick, this);
    }
    ~LoopWatch() { g_source_remove(source_); }
    // The most processor time the main thread spent between two turns of its
    // loop. Processor time, not wall time, so a busy machine that merely
    // schedules the process late does not count as a blocked loop.
    gint64 longestGapMilliseconds() const { return longest_ / 1000; }

private:
    static gint64 mainThreadMicroseconds() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<gint64>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
    }
    static gboolean tick(gpointer data) {
        auto* watch = static_cast<LoopWatch*>(data);
        gint64 now = mainThreadMicroseconds();
        watch->longest_ = std::max(watch->longest_, now - watch->last_);
        watch->last_ = now;
        return G_SOURCE_CONTINUE;
    }
    guint source_;
    gint64 last_;
    gint64 longest_ = 0;
};

TEST_F(BrowserWindowTest, AFaviconBombLeavesTheWindowAnsweringAndItsMemoryAsItWas) {
    std::string bomb = pictureBomb();
    ASSERT_LT(bomb.size(), 1024u * 1024u);
    LocalServer server(std::map<std::string, Resource>{
        {"/calm", {"<html><head><title>Calm</title></head><body>Calm</body></html>"}},
        {"/bomb", {"<html><head><title>Bomb</title><link rel=icon href=/bomb.png></head><body>Bomb</body></html>"}},
        {"/bomb.png", {bomb, "image/png"}}});
    open();
    UUID calm = browser->openTab(url(server.url("/calm")));
    auto favicons = std::make_shared<FaviconLoader>();
    makeRealWindow(nullptr, favicons);
    ASSERT_TRUE(runUntil([&] { return browser->tab(calm)->faviconURL.has_value(); }));
    const std::int64_t before = residentBytes();

    UUID bombed = browser->openTab(url(server.url("/bomb")));
    URL icon = url(server.url("/bomb.png"));
    ASSERT_TRUE(runUntil([&] { return browser->tab(bombed)->faviconURL == icon; }));
    LoopWatch watch;
    bool answered = false;
    Glib::RefPtr<Gdk::Texture> image;
    // The sidebar already asked; this joins its fetch or finds the result.
    favicons->load(icon, [&](Glib::RefPtr<Gdk::Texture> answer) {
        answered = true;
        image = answer;
    });
    ASSERT_TRUE(runUntil([&] { return answered; }, std::chrono::seconds(60)));
    EXPECT_FALSE(image);
    EXPECT_EQ(server.requestCount("/bomb.png"), 1);
    EXPECT_LT(watch.longestGapMilliseconds(), 100);
    EXPECT_LT(residentBytes() - before, 50 * 1024 * 1024);
}

TEST_F(BrowserWindowTest, ATitleChangingEveryMillisecondIsWrittenToTheHistoryAboutOnceASecond) {
    LocalServer server(std::map<std::string, Resource>{{"/storm", {R"(<html><body><script>
        let n = 0;
        const start = Date.now();
        const timer = setInterval(() => {
            for (let i = 0; i < 4; i++) document.title = 'Title ' + (++n);
            if (Date.now() - start > 3000) { clearInterval(timer); document.title = 'Calm at last'; }
        }, 1);
    </script></body></html>)"}}});
    // The store reads the real clock here: the page's pace is real.
    browser = Browser::open(appFile(), systemClock(), logger());
    UUID profile = browser->profiles().front().id;
    Database history = profileDatabase(profile);
    execute(history, "CREATE TABLE titleWrites (n INTEGER)");
    execute(history, "INSERT INTO titleWrites VALUES (0)");
    execute(history,
            "CREATE TRIGGER countTitleWrites AFTER UPDATE OF pageTitle ON historyEntry "
            "BEGIN UPDATE titleWrites SET n = n + 1; END");
    std::string address = server.url("/storm");
    UUID tab = browser->openTab(url(address));
    makeRealWindow();

    auto storedTitle = [&] {
        return history.read([&](Connection& db) {
            return db.queryValue<std::string>("SELECT pageTitle FROM historyEntry WHERE url = ?", {Value(address)});
        });
    };
    ASSERT_TRUE(runUntil([&] { return browser->tab(tab)->pageTitle == "Calm at last"; }, std::chrono::seconds(60)));
    ASSERT_TRUE(runUntil([&] { return storedTitle() == "Calm at last"; }));
    EXPECT_LE(count(history, "SELECT n FROM titleWrites"), 5);
    EXPECT_TRUE(errors().empty());
}

TEST_F(BrowserWindowTest, ATabOpenedOnAPortTheEngineRefusesKeepsItsAddressAcrossARestart) {
    open();
    URL refused = url("http://127.0.0.1:9/x");
    UUID tab = browser->openTab(refused);
    auto& window = makeRealWindow();
    ASSERT_TRUE(runUntil([&] {
        auto pane = window.webContent().panes().find(tab);
        if (pane == window.webContent().panes().end()) return false;
        const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(pane->second->webView()));
        // Our error page, on the refused address, in place of the engine's blank one.
        return uri && std::string(uri) == refused.absoluteString() && !browser->loadingProgress().count(tab) &&
               pageText(WEBKIT_WEB_VIEW(pane->second->webView())).find("Can't Open This Page") != std::string::npos;
    }));
    EXPECT_EQ(browser->tab(tab)->url, refused);
    controller.reset();
    open();
    EXPECT_EQ(browser->tab(tab)->url, refused);
    EXPECT_EQ(count(profileDatabase(browser->profiles().front().id), "SELECT count(*) FROM historyEntry"), 0);
}

TEST_F(BrowserWindowTest, ALinkToAPortTheEngineRefusesNeverBlanksTheTab) {
    auto block = [](int top) {
        return "style='position:absolute;left:0;top:" + std::to_string(top) + "px;width:300px;height:60px'";
    };
    LocalServer server(std::map<std::string, Resource>{
        {"/links", {"<a " + block(0) + " id=here href='http://127.0.0.1:9/y'>here</a>"
                    "<a " + block(100) + " id=new target=_blank href='http://127.0.0.1:9/z'>new</a>",
                    "text/html"}}});
    open();
    URL links = url(server.url("/links"));
    UUID tab = browser->openTab(links);
    auto& window = makeRealWindow();
    auto view = [&](const UUID& id) -> WebKitWebView* {
        auto pane = window.webContent().panes().find(id);
        return pane == window.webContent().panes().end() ? nullptr : WEBKIT_WEB_VIEW(pane->second->webView());
    };
    auto shown = [&](const UUID& id) {
        const char* uri = view(id) ? webkit_web_view_get_uri(view(id)) : nullptr;
        return std::string(uri ? uri : "");
    };
    ASSERT_TRUE(runUntil([&] { return shown(tab) == links.absoluteString() && !browser->loadingProgress().count(tab); }));
    ASSERT_EQ(pageResult(view(tab), "return document.getElementById('new').getBoundingClientRect().top;"), "100");
    // The engine refuses both before they load: the tab stays on its page, and
    // no tab is left holding a blank page's address.
    auto noneBlank = [&] {
        for (const auto& each : browser->state().tabs())
            if (each.url.absoluteString() == "about:blank") return false;
        return true;
    };
    ASSERT_TRUE(clickAt(GTK_WIDGET(view(tab)), 20, 20));
    ASSERT_TRUE(clickAt(GTK_WIDGET(view(tab)), 20, 120));
    EXPECT_FALSE(runUntil([&] { return shown(tab) != links.absoluteString() || !noneBlank(); }, std::chrono::seconds(3)))
        << shown(tab);
    EXPECT_EQ(browser->tab(tab)->url, links);
}

}  // namespace
}  // namespace korvalin::guitest
