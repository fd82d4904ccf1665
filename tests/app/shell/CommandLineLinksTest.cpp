#include <gtest/gtest.h>

#include "base/FileURL.h"
#include "model/CommandBarTarget.h"
#include "shell/CommandLineLinks.h"
#include "support/TempFolder.h"

namespace korvalin {
namespace {

using apptest::TempFolder;

std::string typed(std::string_view text) { return CommandBarTarget::fromInput(text)->destination().absoluteString(); }

TEST(CommandLineLinks, EachArgumentOpensWhatTheUserMeant) {
    TempFolder folder;
    folder.write("page.html", "<p>");
    folder.write("example.com", "a file named like a site");
    folder.write("-", "a file named like standard input");
    struct Case {
        std::string argument;
        std::optional<std::string> opens;
    };
    const Case cases[] = {
        // Nothing to open: never the working folder.
        {"", std::nullopt},
        {"  ", std::nullopt},
        // Standard input, never a file of that name.
        {"-", std::nullopt},
        // Files that are there, relative to the working folder or not.
        {"page.html", fileURL(folder / "page.html").absoluteString()},
        {(folder / "page.html").string(), fileURL(folder / "page.html").absoluteString()},
        {"example.com", fileURL(folder / "example.com").absoluteString()},
        // Addresses as they are.
        {"https://a.example/x?y", "https://a.example/x?y"},
        {"about:blank", "about:blank"},
        {"file:///no/such/file", "file:///no/such/file"},
        // Anything else as the Command Bar takes it: never a file that is not there.
        {"127.0.0.1:9/x", "http://127.0.0.1:9/x"},
        {"localhost:8080", "http://localhost:8080"},
        {"b.example", "https://b.example"},
        {"missing.html", typed("missing.html")},
        {"two words", typed("two words")},
        {"\xff\xfe", typed("\xff\xfe")},
    };
    for (const auto& [argument, opens] : cases) {
        auto link = CommandLineLinks::link(argument, folder.path());
        EXPECT_EQ(link ? std::optional(link->absoluteString()) : std::nullopt, opens) << argument;
    }
    EXPECT_EQ(typed("\xff\xfe"), "https://www.google.com/search?q=%FF%FE");
}

TEST(CommandLineLinks, OptionsStayAndWhatOpensNothingIsLeftOut) {
    TempFolder folder;
    folder.write("-", "a file named like standard input");
    EXPECT_EQ(CommandLineLinks::arguments({"korvalin", "--help", "-", "", "b.example", "--", "-x.example", "-", ""},
                                          folder.path()),
              (std::vector<std::string>{"korvalin", "--help", "https://b.example", "--", "https://-x.example"}));
}

}  // namespace
}  // namespace korvalin
