#include <gtest/gtest.h>
#include <gtkmm/revealer.h>

#include <fstream>

#include "gui/BrowserWindowFixture.h"
#include "gui/MainLoop.h"
#include "gui/WidgetSearch.h"
#include "store/StoreNotices.h"

namespace korvalin::guitest {
namespace {

using namespace korvalin::storetest;

// The label that reads `text` inside a revealer that shows it; none when hidden.
Gtk::Label* shownLabel(Gtk::Widget& root, const std::string& text) {
    for (auto* revealer : findWidgets<Gtk::Revealer>(root)) {
        if (!revealer->get_reveal_child()) continue;
        for (auto* label : findWidgets<Gtk::Label>(*revealer))
            if (label->get_text().raw() == text) return label;
    }
    return nullptr;
}

TEST_F(BrowserWindowTest, AnEmptyApplicationDatabaseIsToldOnceWithWhereTheOldFilesAre) {
    open().openTab(url("https://kept.example/"));
    browser.reset();
    std::ofstream(appFile(), std::ios::trunc);

    open();
    auto& window = makeRealWindow();
    const std::string notice = savedStateUnreadableNotice((profilesFolder() / "Unclaimed").string());
    ASSERT_TRUE(runUntil([&] { return shownLabel(window.window(), notice) != nullptr; }));

    // Closed by the user, it stays closed; another window of the same run does not say it again.
    Gtk::Label* label = shownLabel(window.window(), notice);
    auto* close = childWidget<Gtk::Button>(*label->get_parent());
    ASSERT_TRUE(close);
    close->activate();
    ASSERT_TRUE(runUntil([&] { return shownLabel(window.window(), notice) == nullptr; }));
    controller.reset();
    auto& second = makeRealWindow();
    EXPECT_EQ(shownLabel(second.window(), notice), nullptr);
}

}  // namespace
}  // namespace korvalin::guitest
