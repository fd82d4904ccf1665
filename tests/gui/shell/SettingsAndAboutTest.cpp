/*
 * Tests the Settings and About windows as real GTK windows, either opened through AppPanels or
 * built directly as views. The Settings tests share the fixture's browser and keep their
 * preferences in a file of its folder, so a step's effect can be looked for on disk. Input arrives
 * as key presses, a click, or an alert answer arranged beforehand. GTK maps, lays out and focuses
 * widgets from its main loop, so such results are awaited with runUntil before the next step
 * relies on them. The About tests need no browser and build the view from release notes or from
 * none.
 */
#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtkmm.h>

#include "gui/AlertAnswers.h"
#include "gui/BrowserWindowFixture.h"
#include "gui/MainLoop.h"
#include "platform/AppLookup.h"
#include "platform/UserDefaults.h"
#include "shell/AboutText.h"
#include "shell/AboutView.h"
#include "shell/AppPanels.h"
#include "shell/SettingsRules.h"
#include "shell/SettingsView.h"

// Last: the X headers they bring define names the application's headers use.
#include "gui/KeyPresses.h"
#include "gui/PointerClicks.h"

namespace korvalin::guitest {
namespace {

// Counts the toplevels by their Adwaita type instead of asking AppPanels, so a second Settings
// window would be noticed even if the panels kept track of one.
int shownSettingsWindows() {
    return static_cast<int>(shownToplevels(ADW_TYPE_PREFERENCES_WINDOW).size());
}

class SettingsWindowTest : public BrowserWindowTest {};

TEST_F(SettingsWindowTest, OpensOnceAndWritesOnlyADelayThatIsChosen) {
    open();
    Downloads downloads(fileURL(folder / "Downloads"));
    // NON_UNIQUE keeps the application from handing over to another running instance with the same
    // id.
    auto application =
        Gtk::Application::create("io.korvalin.Browser.SettingsTest", Gio::Application::Flags::NON_UNIQUE);
    // Registering runs the application's startup, which GTK requires before windows are added;
    // nothing here calls run().
    application->register_application();
    UserDefaults defaults(folder / "preferences.ini");
    {
        AppPanels panels(*application, *browser, downloads, defaults, [](const UUID&) {});
        panels.showSettings();
        SettingsView* first = panels.settings();
        panels.showSettings();
        EXPECT_EQ(panels.settings(), first);
        EXPECT_TRUE(runUntil([] { return shownSettingsWindows() == 1; }));
        // Showing the window must not count as choosing: a picker that saved its value while being
        // filled would already have made the file.
        EXPECT_FALSE(std::filesystem::exists(folder / "preferences.ini"));

        first->unloadDelayPicker().set_selected(1);  // 15 minutes
        // The delay is held in seconds: 15 × 60 = 900.
        EXPECT_EQ(browser->unloadDelay(), 900);
        // A second UserDefaults on the same path is asked, so a value kept only inside the first
        // object would not pass.
        EXPECT_EQ(UserDefaults(folder / "preferences.ini").doubleValue("unloadDelay"), 900);
    }
}

// Tab reaches the close button of the title bar, and Space on it closes Settings.
TEST_F(SettingsWindowTest, TabReachesTheCloseButton) {
    open();
    Downloads downloads(fileURL(folder / "Downloads"));
    auto application =
        Gtk::Application::create("io.korvalin.Browser.SettingsCloseTest", Gio::Application::Flags::NON_UNIQUE);
    application->register_application();
    UserDefaults defaults(folder / "preferences.ini");
    AppPanels panels(*application, *browser, downloads, defaults, [](const UUID&) {});
    panels.showSettings();
    Gtk::Window& settings = panels.settings()->window();
    ASSERT_TRUE(runUntil([&] { return settings.get_mapped(); }));
    // The class alone could belong to some other button, so the focused widget must also lie
    // inside the title bar's window controls. The focus may be null before the first Tab.
    auto onClose = [&] {
        Gtk::Widget* focus = settings.get_focus();
        return focus && focus->has_css_class("close") && focus->get_ancestor(GTK_TYPE_WINDOW_CONTROLS);
    };
    // The limit ends the search when Tab goes round without meeting the button; the assertion
    // after the loop then fails.
    for (int presses = 0; presses < 60 && !onClose(); ++presses) {
        Gtk::Widget* before = settings.get_focus();
        ASSERT_TRUE(pressKey(settings.gobj(), GDK_KEY_Tab));
        // Each press waits for the focus to move, or the loop would test the old widget and could
        // press Tab once more and pass the button by.
        ASSERT_TRUE(runUntil([&] { return settings.get_focus() != before; }));
    }
    ASSERT_TRUE(onClose());
    // The ring shows once the Tab key is let go.
    EXPECT_TRUE(runUntil([&] { return settings.get_focus()->has_visible_focus(); }));
    ASSERT_TRUE(pressKey(settings.gobj(), GDK_KEY_space));
    EXPECT_TRUE(runUntil([&] { return !settings.get_visible(); }));
}

TEST_F(SettingsWindowTest, DeletingAnUnusedProfileRemovesItsRowAndItsWebsiteData) {
    open();
    BrowserWindowController& window = makeHiddenWindow();
    const UUID side = *browser->createProfile("Side");
    // The folder is named after the profile's id and is made by hand, as no page of this profile
    // has been loaded to fill it.
    const auto websiteData = AppPaths::under(folder / "App").dataFolder / "WebsiteData" / side.string();
    std::filesystem::create_directories(websiteData);
    UserDefaults defaults(folder / "preferences.ini");
    GioAppLookup apps;
    DefaultBrowser status(apps);
    // The view is given the window's deleteProfile as its callback, so the confirmation and the
    // deletion are tested together.
    SettingsView settings(*browser, *downloads, status, defaults, [&](const UUID& id) { window.deleteProfile(id); });
    ASSERT_EQ(settings.profileRows().size(), 2u);

    // The answer is arranged before confirmDeletion, since the checks right after that call
    // already expect the outcome.
    answerNextAlert("1");  // Cancel
    settings.confirmDeletion(side);
    EXPECT_TRUE(browser->profile(side));
    EXPECT_EQ(settings.profileRows().size(), 2u);

    answerNextAlert("0");  // Delete Profile
    settings.confirmDeletion(side);
    EXPECT_FALSE(browser->profile(side));
    EXPECT_EQ(settings.profileRows().size(), 1u);
    // The profile and its row are gone at once, but the folder on disk is given time to disappear.
    EXPECT_TRUE(runUntil([&] { return !std::filesystem::exists(websiteData); }));
}

TEST_F(SettingsWindowTest, SettingsAndAboutOpenOverTheBrowserWindow) {
    open();
    BrowserWindowController& window = makeRealWindow();
    Downloads downloads(fileURL(folder / "Downloads"));
    auto application =
        Gtk::Application::create("io.korvalin.Browser.PlacementTest", Gio::Application::Flags::NON_UNIQUE);
    application->register_application();
    // AppPanels is not handed the browser window, so its class and its place in the application
    // are set before the panels open.
    window.window().add_css_class("korvalin-browser-window");
    application->add_window(window.window());
    UserDefaults defaults(folder / "preferences.ini");
    {
        AppPanels panels(*application, *browser, downloads, defaults, [](const UUID&) {});
        panels.showSettings();
        panels.showAbout();
        EXPECT_EQ(panels.settings()->window().get_transient_for(), &window.window());
        EXPECT_EQ(panels.about()->get_transient_for(), &window.window());
        panels.about()->close();
        panels.settings()->window().close();
    }
    // The window belongs to the fixture and outlives this local application, so it is taken out
    // before the application goes.
    application->remove_window(window.window());
}

// The desktop's lookup of applications, where making one the default fails.
struct RefusingAppLookup : AppLookup {
    // Names another application as the handler, so this browser is not the default when the button
    // is clicked.
    std::optional<HandlerApp> defaultFor(const std::string&) override {
        return HandlerApp{"elsewhere.desktop", "Elsewhere", ""};
    }
    // The returned text is the reason for the failure, and counting the calls shows that the click
    // got through.
    std::optional<std::string> makeDefault(const std::string&, const std::string&) override {
        ++attempts;
        return "No desktop entry io.korvalin.Browser.desktop is installed";
    }
    int attempts = 0;
};

// A failed "Make Default" is told in the Settings window in words, not only logged.
TEST_F(SettingsWindowTest, AFailedMakeDefaultIsToldInTheSettingsWindow) {
    open();
    Downloads downloads(fileURL(folder / "Downloads"));
    UserDefaults defaults(folder / "preferences.ini");
    RefusingAppLookup apps;
    DefaultBrowser status(apps);
    status.refresh();
    SettingsView settings(*browser, downloads, status, defaults, [](const UUID&) {});
    settings.window().present();
    Gtk::Button& makeDefault = settings.makeDefaultButton();
    // A mapped button can still have no width, and half of 0 would aim the click at its corner
    // instead of its middle.
    ASSERT_TRUE(runUntil([&] { return makeDefault.get_mapped() && makeDefault.get_width() > 0; }));
    ASSERT_TRUE(clickAt(GTK_WIDGET(makeDefault.gobj()), makeDefault.get_width() / 2.0, makeDefault.get_height() / 2.0));
    ASSERT_TRUE(runUntil([&] { return apps.attempts > 0 && status.failure(); }));

    const std::string told = SettingsRules::makeDefaultFailureText(*status.failure());
    EXPECT_NE(told.find("No desktop entry"), std::string::npos);
    // Accepts a mapped label whose whole text matches, so neither a hidden label nor a longer
    // message will do.
    auto labelReading = [&](const std::string& text) {
        return findWidget(GTK_WIDGET(settings.window().gobj()), [&](GtkWidget* widget) {
            return GTK_IS_LABEL(widget) && gtk_widget_get_mapped(widget) &&
                   text == gtk_label_get_text(GTK_LABEL(widget));
        });
    };
    GtkWidget* shown = nullptr;
    // The assignment inside the condition is meant: the label is looked up again on each turn and
    // kept for the measurements below, which need it laid out.
    ASSERT_TRUE(runUntil([&] { return (shown = labelReading(told)) && gtk_widget_get_width(shown) > 0; }));
    EXPECT_TRUE(labelReading(SettingsRules::makeDefaultAdvice(*status.failure()))) << "and what to do about it";

    // Readable: across most of the window, and the file name in one piece on one line.
    EXPECT_GE(gtk_widget_get_width(shown), settings.window().get_width() / 2);
    PangoLayout* layout = gtk_label_get_layout(GTK_LABEL(shown));
    const std::string name = "io.korvalin.Browser.desktop";
    // Pango counts text positions in bytes, as std::string::find does, so the offset can be passed
    // on unchanged.
    const int start = static_cast<int>(told.find(name));
    int firstLine = -1, lastLine = -1, x = 0;
    pango_layout_index_to_line_x(layout, start, FALSE, &firstLine, &x);
    // The name has 27 bytes, so its last one is at start + 26; start + 27 would be the character
    // after it, which may stand on another line.
    pango_layout_index_to_line_x(layout, start + static_cast<int>(name.size()) - 1, FALSE, &lastLine, &x);
    EXPECT_EQ(firstLine, lastLine);
    settings.window().close();
}

TEST(AboutView, ShowsTheUnreleasedChangesBelowTheVersion) {
    const auto notes = ReleaseNotes::parse("## Unreleased\n\n### Added\n- Settings\n\n## 0.1.0\n- Tabs\n");
    AboutView about(notes.section(KORVALIN_VERSION));
    std::vector<std::string> texts;
    for (Gtk::Label* label : findWidgets<Gtk::Label>(*about.get_child())) texts.push_back(label->get_text());
    // The bullet and its text are separate labels, so "- Settings" gives two entries. Comparing
    // the whole list also proves that "Tabs", from the 0.1.0 section, is not shown.
    const std::vector<std::string> expected{
        "Korvalin", AboutText::versionLine(KORVALIN_VERSION, KORVALIN_BUILD), "Unreleased", "Added", "•", "Settings"};
    EXPECT_EQ(texts, expected);
    int width = 0, height = 0;
    about.get_default_size(width, height);
    EXPECT_EQ(width, 460);

    // Without notes the window has its own, fixed default height.
    AboutView bare(std::nullopt);
    bare.get_default_size(width, height);
    EXPECT_EQ(height, 200);
}

TEST(AboutView, EscapeClosesIt) {
    // The view lives on the stack, so it can still be asked whether it is visible after Escape has
    // closed it.
    AboutView about(std::nullopt);
    about.present();
    ASSERT_TRUE(runUntil([&] { return about.get_mapped(); }));
    ASSERT_TRUE(pressKey(about.gobj(), GDK_KEY_Escape));
    EXPECT_TRUE(runUntil([&] { return !about.get_visible(); })) << "About is still shown";
}

}  // namespace
}  // namespace korvalin::guitest
