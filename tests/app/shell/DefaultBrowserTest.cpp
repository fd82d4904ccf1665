/*
 * Drives DefaultBrowser against an in-memory table of scheme handlers and checks the status it
 * reports, the change signals it sends and the failure it keeps. FakeAppLookup reads that table in
 * defaultFor and writes it in makeDefault, so a refresh after a switch sees what the switch did.
 * Logged collects the messages and levels for the failure test.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/AppLookup.h"
#include "shell/DefaultBrowser.h"

namespace korvalin {
namespace {

const HandlerApp ours{DefaultBrowser::desktopID, "Korvalin", ""};
const HandlerApp appA{"a.desktop", "A", "a-icon"};
const HandlerApp appB{"b.desktop", "B", ""};
const HandlerApp nameless{"", "Nameless", ""};

// The desktop's choices in memory; setting a default changes them unless told to fail.
class FakeAppLookup : public AppLookup {
public:
    std::map<std::string, HandlerApp> handlers;
    // The one content type that makeDefault refuses; the others succeed.
    std::string failingType;
    std::vector<std::string> setTypes;

    std::optional<HandlerApp> defaultFor(const std::string& scheme) override {
        auto found = handlers.find(scheme);
        if (found == handlers.end()) return std::nullopt;
        return found->second;
    }
    std::optional<std::string> makeDefault(const std::string& appID, const std::string& contentType) override {
        // Recorded ahead of the refusal check, so setTypes lists refused attempts too.
        setTypes.push_back(contentType);
        if (contentType == failingType) return "refused";
        // The table is keyed by scheme, so "x-scheme-handler/http" is stored under "http", the key
        // defaultFor looks up.
        handlers[contentType.substr(contentType.find('/') + 1)] = HandlerApp{appID, "Korvalin", ""};
        return std::nullopt;
    }
};

struct Logged {
    std::vector<std::string> lines;
    std::vector<LogLevel> levels;
    // The returned logger writes through this object, so a Logged must outlive the DefaultBrowser
    // that uses it and must not be moved.
    Logger logger() {
        return Logger([this](LogLevel level, std::string_view category, std::string_view message) {
            lines.push_back(std::string(category) + ": " + std::string(message));
            levels.push_back(level);
        });
    }
};

TEST(DefaultBrowser, RefreshNamesTheApplicationThatOpensWebAddresses) {
    using Status = DefaultBrowser::Status;
    // Korvalin needs both schemes. When both have handlers but not both are ours, https is looked
    // at first: A for https and B for http gives Other with A. One missing handler gives None,
    // even when https is ours.
    const struct {
        std::optional<HandlerApp> https, http;
        Status status;
    } cases[] = {
        {ours, ours, DefaultBrowser::Korvalin{}},
        {appA, ours, DefaultBrowser::Other{appA}},
        {ours, appB, DefaultBrowser::Other{appB}},
        {appA, appB, DefaultBrowser::Other{appA}},
        {ours, std::nullopt, DefaultBrowser::None{}},
        {std::nullopt, std::nullopt, DefaultBrowser::None{}},
        // Without a desktop id an application is never this one.
        {nameless, nameless, DefaultBrowser::Other{nameless}},
    };
    for (const auto& c : cases) {
        FakeAppLookup apps;
        if (c.https) apps.handlers["https"] = *c.https;
        if (c.http) apps.handlers["http"] = *c.http;
        DefaultBrowser defaultBrowser(apps);
        // The handlers are already in the table here, so None shows that the constructor does not
        // look them up.
        EXPECT_EQ(defaultBrowser.status(), Status(DefaultBrowser::None{}));
        defaultBrowser.refresh();
        EXPECT_EQ(defaultBrowser.status(), c.status);
    }
}

TEST(DefaultBrowser, MakeDefaultSetsBothSchemesAndRefreshes) {
    FakeAppLookup apps;
    apps.handlers = {{"https", appA}, {"http", appA}};
    DefaultBrowser defaultBrowser(apps);
    defaultBrowser.refresh();
    std::vector<bool> making;
    // Connected after the first refresh, so only the signals of makeDefault are recorded: one
    // while the switch is under way and two after it has ended.
    defaultBrowser.changed.connect([&] { making.push_back(defaultBrowser.isMakingDefault()); });

    defaultBrowser.makeDefault();

    EXPECT_EQ(apps.setTypes, (std::vector<std::string>{"x-scheme-handler/http", "x-scheme-handler/https"}));
    EXPECT_EQ(defaultBrowser.status(), DefaultBrowser::Status(DefaultBrowser::Korvalin{}));
    EXPECT_FALSE(defaultBrowser.isMakingDefault());
    EXPECT_EQ(making, (std::vector<bool>{true, false, false}));
}

TEST(DefaultBrowser, AFailedHttpSwitchWarnsOnceAndLeavesHttpsUntried) {
    FakeAppLookup apps;
    apps.handlers = {{"https", appA}, {"http", appB}};
    apps.failingType = "x-scheme-handler/http";
    Logged logged;
    DefaultBrowser defaultBrowser(apps, logged.logger());

    defaultBrowser.makeDefault();

    EXPECT_EQ(apps.setTypes, std::vector<std::string>{"x-scheme-handler/http"});
    EXPECT_EQ(logged.lines,
              std::vector<std::string>{"DefaultBrowser: Couldn't make Korvalin the default browser: refused"});
    // A refusal of the desktop, which Settings tells the user: a warning, not a fault of the program.
    EXPECT_EQ(logged.levels, std::vector<LogLevel>{LogLevel::warning});
    EXPECT_FALSE(defaultBrowser.isMakingDefault());
    // The test itself never calls refresh, so this status shows that makeDefault looks the
    // handlers up after a refusal as well.
    EXPECT_EQ(defaultBrowser.status(), DefaultBrowser::Status(DefaultBrowser::Other{appA}));
    // Kept for Settings to say, until a switch works.
    EXPECT_EQ(defaultBrowser.failure(), "refused");
    apps.failingType.clear();
    defaultBrowser.makeDefault();
    EXPECT_EQ(defaultBrowser.failure(), std::nullopt);
    EXPECT_EQ(defaultBrowser.status(), DefaultBrowser::Status(DefaultBrowser::Korvalin{}));
}

}  // namespace
}  // namespace korvalin
