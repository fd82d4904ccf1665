/*
 * Loads the application's style sheets into GTK and collects what it would otherwise pass over in
 * silence. Each sheet goes through problems(), which gathers parsing errors first and then the
 * colour names that cannot be resolved. A deliberately broken sheet shows that the check itself
 * works.
 */
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "shell/ApplicationStyleSheets.h"

namespace korvalin {
namespace {

// Names used as colours ("@name"), less the at-rules.
std::set<std::string> colourNames(const std::string& css) {
    // The pattern also matches at-rules: "@define-color own_colour" yields "define-color", which
    // is dropped here.
    static const std::set<std::string> atRules{"define-color", "import", "keyframes", "media"};
    std::set<std::string> names;
    const std::regex reference("@([A-Za-z_][A-Za-z0-9_-]*)");
    for (auto match = std::sregex_iterator(css.begin(), css.end(), reference); match != std::sregex_iterator();
         ++match) {
        if (!atRules.contains((*match)[1].str())) names.insert((*match)[1].str());
    }
    return names;
}

// What GTK would drop from the sheet: parsing errors, and colour names that
// neither the desktop's stylesheet nor the sheet itself defines.
std::vector<std::string> problems(const NamedStyleSheet& sheet) {
    std::vector<std::string> found;
    auto provider = Gtk::CssProvider::create();
    // Connected before loading, because the errors are reported while load_from_data() runs.
    provider->signal_parsing_error().connect(
        [&](const Glib::RefPtr<const Gtk::CssSection>& section, const Glib::Error& error) {
            found.push_back(sheet.name + ": " + section->to_string() + ": " + error.what());
        });
    provider->load_from_data(sheet.css);

    auto display = Gdk::Display::get_default();
    // The sheet has to be on the display for the lookup to see the colours it defines itself.
    Gtk::StyleContext::add_provider_for_display(display, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    Gtk::Label probe;
    for (const std::string& name : colourNames(sheet.css)) {
        GdkRGBA colour;
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        if (!gtk_style_context_lookup_color(gtk_widget_get_style_context(GTK_WIDGET(probe.gobj())), name.c_str(),
                                            &colour))
            found.push_back(sheet.name + ": no colour named @" + name);
        G_GNUC_END_IGNORE_DEPRECATIONS
    }
    // Taken off again, or this sheet's colours would hide names missing from the next one.
    Gtk::StyleContext::remove_provider_for_display(display, provider);
    return found;
}

TEST(ApplicationStyleSheetsTest, EverySheetParsesAndNamesOnlyDefinedColours) {
    const std::vector<NamedStyleSheet> sheets = applicationStyleSheets();
    // An empty list would pass the loop without checking anything.
    ASSERT_GE(sheets.size(), 4u);
    for (const NamedStyleSheet& sheet : sheets) {
        EXPECT_EQ(problems(sheet), std::vector<std::string>{}) << sheet.name;
    }
}

TEST(ApplicationStyleSheetsTest, TheCheckFindsWhatGtkWouldDropSilently) {
    const NamedStyleSheet broken{"broken", "@define-color own_colour #102030;\n"
                                           ".a { color: @own_colour; background: @accent_bg_color; }\n"
                                           ".b { color: @no_such_colour; }\n"
                                           ".c { colr: red; }\n"};
    std::vector<std::string> found = problems(broken);
    // own_colour comes from the sheet and accent_bg_color from the desktop's, so only the misspelt
    // property and the unknown colour remain, in that order.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_NE(found[0].find("colr"), std::string::npos) << found[0];
    EXPECT_EQ(found[1], "broken: no colour named @no_such_colour");
}

}  // namespace
}  // namespace korvalin
