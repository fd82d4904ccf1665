/*
 * Tests the rules applied around a navigation: where a clicked link opens, whether a response is
 * downloaded, which favicon a page declares and how the user agent text is put together. Each rule
 * is a function of its arguments alone, so tables of inputs and results suffice and no web view is
 * started.
 */
#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include "web/NavigationPolicy.h"
#include "web/UserAgent.h"

namespace korvalin {
namespace {

TEST(NavigationPolicy, ClicksChooseTheirLinkTarget) {
    struct Case {
        // Initialised as modifiers, button, whether a new window is asked for, and a last flag
        // that turns such a window from a foreground tab into a popup.
        Click click;
        LinkTarget expected;
    };
    const unsigned ctrl = GDK_CONTROL_MASK, alt = GDK_ALT_MASK, shift = GDK_SHIFT_MASK;
    // Ctrl wins over a request for a new window: {ctrl, 1, true, true} gives a background tab, not
    // a popup. Alt adds the reminder only together with Ctrl, and Shift changes none of these
    // results.
    for (const Case& c : {
             Case{{0, 1}, LinkTarget::sameTab},
             Case{{0, 0}, LinkTarget::sameTab},  // a click made by script
             Case{{shift, 1}, LinkTarget::sameTab},
             Case{{alt, 1}, LinkTarget::sameTab},
             Case{{ctrl, 1}, LinkTarget::backgroundTab},
             Case{{0, 2}, LinkTarget::backgroundTab},
             Case{{ctrl | alt, 1}, LinkTarget::backgroundTabWithReminder},
             Case{{ctrl | alt | shift, 1}, LinkTarget::backgroundTabWithReminder},
             Case{{alt, 2}, LinkTarget::backgroundTab},  // the middle button alone is no Ctrl
             Case{{0, 1, true, false}, LinkTarget::foregroundTab},
             Case{{0, 1, true, true}, LinkTarget::popup},
             Case{{ctrl, 1, true, true}, LinkTarget::backgroundTab},
         }) {
        SCOPED_TRACE(testing::Message() << "modifiers " << c.click.modifiers << " button " << c.click.button
                                        << " new window " << c.click.opensNewWindow);
        EXPECT_EQ(linkTarget(c.click), c.expected);
    }
}

TEST(NavigationPolicy, AttachmentsAndUnshowableTypesAreDownloaded) {
    struct Case {
        bool canShow;
        std::optional<std::string> disposition;
        bool download;
    };
    // Just the word before the semicolon counts, in any case: inline with a file name of
    // attachment.txt is shown, and the shorter word attach is no match. A type that cannot be
    // shown is downloaded even without a disposition.
    for (const Case& c : {
             Case{true, std::nullopt, false},
             Case{true, "inline", false},
             Case{true, "inline; filename=attachment.txt", false},
             Case{true, "attachment", true},
             Case{true, "Attachment; filename=\"a.txt\"", true},
             Case{true, "ATTACHMENT", true},
             Case{true, "attach", false},
             Case{true, "", false},
             Case{false, std::nullopt, true},
         }) {
        SCOPED_TRACE(c.disposition.value_or("(none)"));
        EXPECT_EQ(shouldDownload(c.canShow, c.disposition), c.download);
    }
}

TEST(NavigationPolicy, TheFaviconQueryAndItsResult) {
    // The optional chaining makes a page without an icon link yield null instead of throwing.
    EXPECT_EQ(faviconQuery(),
              "document.querySelector('link[rel~=\"icon\"], link[rel=\"apple-touch-icon\"]')?.href ?? null");
    EXPECT_EQ(declaredFaviconURL("https://a.test/i.png"), URL::parse("https://a.test/i.png"));
    // An absent and an empty result both mean that no icon is declared.
    EXPECT_EQ(declaredFaviconURL(std::nullopt), std::nullopt);
    EXPECT_EQ(declaredFaviconURL(""), std::nullopt);
}

TEST(UserAgent, TheEnginesSuffixIsReplacedNotRepeated) {
    const std::string engine =
        "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/60.5 Safari/605.1.15";
    EXPECT_EQ(userAgentApplicationName(), "Version/26.0 Safari/605.1.15");
    // The engine's Version/60.5 part has to go before the new one is added, or the text would name
    // two versions.
    EXPECT_EQ(userAgent(engine, userAgentApplicationName()),
              "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/26.0 Safari/605.1.15");
    // A text without the suffix only gains it; applying the rule twice changes nothing more.
    const std::string bare = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)";
    EXPECT_EQ(userAgent(bare, "Version/1 Safari/605.1.15"), bare + " Version/1 Safari/605.1.15");
    const std::string once = userAgent(engine, userAgentApplicationName());
    EXPECT_EQ(userAgent(once, userAgentApplicationName()), once);
}

}  // namespace
}  // namespace korvalin
