/*
 * Has an extension's popup ask for optional permissions and answers the prompts the window raises,
 * as a user would. install() records an extension holding only "storage" and writes its package,
 * openPopup() waits until the popup's script has run, and ask() clicks its button and deals with
 * prompts until one more answer arrives. Answers pile up in the popup page, so they last as long
 * as that popup. What was granted or refused is then tested by calling extension APIs from the
 * popup.
 */
#include <gtest/gtest.h>

#include "extensions/WebExtensions.h"
#include "extensionviews/ExtensionPermissionPrompt.h"
#include "gui/BrowserWindowFixture.h"
#include "gui/LocalServer.h"
#include "gui/MainLoop.h"
#include "gui/PageScript.h"
#include "gui/WidgetSearch.h"
#include "support/ExtensionPackages.h"

namespace korvalin::guitest {
namespace {

// The sample extension asking for its optional "tabs" and 127.0.0.1 from a
// button in its popup; the popup keeps each answer in `answers`.
testing::PackageFiles askingPackage(const std::string& name) {
    // Starts from the sample package and replaces three of its files, keeping the rest. The name
    // goes into the JSON unescaped, so it must not hold quotes or backslashes.
    testing::PackageFiles files = testing::fixturePackage(3);
    files["manifest.json"] = R"({
  "manifest_version": 3,
  "name": ")" + name + R"(",
  "version": "1.0",
  "permissions": ["storage"],
  "optional_permissions": ["tabs"],
  "optional_host_permissions": ["http://127.0.0.1/*"],
  "action": {"default_title": "Asking", "default_popup": "popup.html"}
})";
    files["popup.html"] =
        "<!doctype html><title>Popup</title><button id=ask>Ask</button><script src=popup.js></script>\n";
    // Success and failure both add one string, so each click ends in exactly one more answer once
    // its request settles. ask() relies on that to know when to stop.
    files["popup.js"] = R"(
window.answers = [];
document.getElementById("ask").onclick = () => {
  chrome.permissions.request({permissions: ["tabs"], origins: ["http://127.0.0.1/*"]})
    .then((granted) => window.answers.push(String(granted)), (error) => window.answers.push("error: " + error.message));
};
)";
    return files;
}

class ExtensionPermissionPromptWindowTest : public BrowserWindowTest {
protected:
    // The mapped prompt of the window, if one shows.
    GtkWidget* prompt(BrowserWindowController& window) {
        // Only a mapped widget counts, so a prompt that is built but not on screen is passed over.
        // Gives null when there is none.
        return findWidget(GTK_WIDGET(window.window().gobj()), [](GtkWidget* widget) {
            return gtk_widget_has_css_class(widget, "extension-permission-prompt") && gtk_widget_get_mapped(widget);
        });
    }
    // Depends on the prompt's first child being its title label.
    static std::string title(GtkWidget* prompt) {
        return gtk_label_get_text(GTK_LABEL(gtk_widget_get_first_child(prompt)));
    }

    // Opens the extension's popup and waits for its page.
    WebKitWebView* openPopup(BrowserWindowController& window, const UUID& id) {
        window.extensions().performAction(id);
        WebKitWebView* view = nullptr;
        runUntil(
            [&] {
                // The popup is fetched anew each turn, as it may not exist yet. An array has the
                // type "object", so that answer shows popup.js has run and set up its list.
                const auto& popup = window.extensions().popup();
                view = popup ? popup->webView.get() : nullptr;
                return view && pageHasLoaded(view) && popupResult(view, "return typeof window.answers;") == "object";
            },
            std::chrono::seconds(40));
        return view;
    }
    // Turns the main loop until the script is done, and can itself be called inside a runUntil
    // condition, as openPopup() and ask() do. A script that does not finish in time gives "no
    // answer".
    static std::string popupResult(WebKitWebView* view, const std::string& body) {
        auto result = startPageScript(view, body);
        runUntil([&] { return result->done; });
        return result->done ? result->text : "no answer";
    }
    // Clicks "Ask" and answers every prompt it raises with `button` until the
    // popup has one more answer; gives all answers so far.
    struct Asked {
        std::string answers;
        std::vector<std::string> titles;  // of the prompts shown
        bool overPage = true;             // every prompt lay over the popup
    };
    Asked ask(BrowserWindowController& window, WebKitWebView* popup, const std::string& label) {
        Asked asked;
        // The count is compared as text: with "0" before the click, the loop ends when the popup
        // reports "1".
        const std::string before = popupResult(popup, "return String(window.answers.length);");
        popupResult(popup, "document.getElementById('ask').click(); return 1;");
        runUntil(
            [&] {
                // Each turn answers at most one prompt, so a request that raises two is handled
                // over two turns. Waiting for the answered one to leave keeps it from being
                // recorded twice.
                if (GtkWidget* shown = prompt(window)) {
                    asked.titles.push_back(title(shown));
                    // Once false it stays false, so a single misplaced prompt is enough to fail.
                    // With no prompt at all it stays true.
                    asked.overPage = asked.overPage && gtk_widget_has_css_class(shown, "over-page") &&
                                     gtk_widget_get_mapped(GTK_WIDGET(popup));
                    gtk_widget_activate(buttonLabelled(shown, label));
                    // The answered prompt leaves on a later turn.
                    runUntil([&] { return prompt(window) != shown; }, std::chrono::seconds(10));
                }
                return popupResult(popup, "return String(window.answers.length);") != before;
            },
            std::chrono::seconds(40));
        asked.answers = popupResult(popup, "return window.answers.join(',');");
        return asked;
    }

    UUID install(const std::string& name) {
        // Neither "tabs" nor the site is granted here, which leaves both for the popup to ask for.
        const UUID id = *browser->installExtension(name, browser->activeSpace().profileID,
                                                   {Extension::Permission::named("storage")}, std::nullopt);
        testing::writePackage(AppPaths::under(folder / "App").dataFolder / "Extensions" / id.string(), askingPackage(name));
        return id;
    }

    LocalServer server{std::map<std::string, Resource>{{"/", {"<!doctype html><title>Page</title><p>A page</p>"}}}};
};

TEST_F(ExtensionPermissionPromptWindowTest, ThePromptOverThePopupGrantsOnAllowAndRemembersDontAllow) {
    open();
    const URL page = *URL::parse(server.url("/"));
    browser->openTab(page);
    const UUID allowing = install("Allowing");
    // A name that is valid markup, to show that the title does not interpret it.
    const UUID refusing = install("<i>x</i>");
    auto& window = makeRealWindow();
    ASSERT_TRUE(runUntil([&] { return window.extensions().context(allowing) && window.extensions().context(refusing); },
                         std::chrono::seconds(40)));

    WebKitWebView* popup = openPopup(window, allowing);
    ASSERT_NE(popup, nullptr);
    // The named permission is asked first, then the site.
    Asked asked = ask(window, popup, "Allow");
    // One request raised two prompts but settles once, so there are two titles and a single
    // "true".
    EXPECT_EQ(asked.answers, "true");
    EXPECT_EQ(asked.titles, (std::vector<std::string>{"Allowing wants to:", "Allowing wants to:"}));
    EXPECT_TRUE(asked.overPage);
    const std::string tabURLs = popupResult(popup, "return (await chrome.tabs.query({})).map((t) => t.url).join(' ');");
    EXPECT_NE(tabURLs.find(page.absoluteString()), std::string::npos) << tabURLs;
    // The granted site lets it run script in the tab.
    EXPECT_EQ(popupResult(popup,
                          "const [tab] = await chrome.tabs.query({url: '" + page.absoluteString() + "'});"
                          "const [done] = await chrome.scripting.executeScript("
                          "{target: {tabId: tab.id}, func: (suffix) => document.title + suffix, args: ['!']});"
                          "return done.result;"),
              "Page!");
    // Asked again, it is answered at once.
    asked = ask(window, popup, "Allow");
    // The popup is still the same page, so the first answer is still in its list and the second
    // joins it.
    EXPECT_EQ(asked.answers, "true,true");
    EXPECT_TRUE(asked.titles.empty());
    // openPopup() takes whatever popup the window has, so the first one is closed before the other
    // extension's is opened.
    window.extensions().closePopup();

    popup = openPopup(window, refusing);
    ASSERT_NE(popup, nullptr);
    asked = ask(window, popup, "Don't Allow");
    EXPECT_EQ(asked.answers, "false");
    // The name is shown as written, angle brackets and all.
    ASSERT_FALSE(asked.titles.empty());
    EXPECT_EQ(asked.titles[0], "<i>x</i> wants to:");
    // Without the site its script is refused.
    EXPECT_EQ(popupResult(popup,
                          "const [tab] = await chrome.tabs.query({});"
                          "try { await chrome.scripting.executeScript({target: {tabId: tab.id}, func: () => 1}); }"
                          "catch (error) { return error.message; } return 'ran';"),
              "Cannot access contents of the page");
    // The label is "Allow" on purpose: if a prompt did appear it would be granted and the answer
    // would be "true". A second "false" with no titles shows that the refusal was remembered.
    asked = ask(window, popup, "Allow");
    EXPECT_EQ(asked.answers, "false,false");
    EXPECT_TRUE(asked.titles.empty());
    // No request may be left waiting, including those answered without a prompt.
    EXPECT_TRUE(window.extensions().permissionRequests().empty());
}

}  // namespace
}  // namespace korvalin::guitest
