#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "model/CommandBarTarget.h"
#include "support/ModelFixtures.h"

using namespace korvalin;
using korvalin::fixtures::url;

namespace {

CommandBarTarget address(const char* text) {
    return {CommandBarTarget::Address{url(text)}};
}
CommandBarTarget search(const char* text) {
    return {CommandBarTarget::Search{text}};
}

}  // namespace

TEST(CommandBarTargetTest, ClassifiesTypedTextAsAddressOrSearch) {
    struct Case {
        const char* input;
        CommandBarTarget expected;
    };
    const Case cases[] = {
        // Domain names: https, trimmed, port and path kept.
        {"  example.com/path?q=1#top \n", address("https://example.com/path?q=1#top")},
        {"example.com:8080/a", address("https://example.com:8080/a")},
        {"Docs.Example.ORG", address("https://Docs.Example.ORG")},
        {"\u00a0example.com\u2028", address("https://example.com")},
        // localhost and dotted IPv4 addresses: http.
        {"localhost:3000/app", address("http://localhost:3000/app")},
        {"LocalHost", address("http://LocalHost")},
        {"192.168.0.1/admin", address("http://192.168.0.1/admin")},
        {"010.0.0.255:8080", address("http://010.0.0.255:8080")},
        {"256.1.1.1", search("256.1.1.1")},
        {"10.0.0", search("10.0.0")},
        {"1.2.3.4.5", search("1.2.3.4.5")},
        {"+1.2.3.4", search("+1.2.3.4")},
        // Words and names whose last label is not a top-level domain.
        {"hello", search("hello")},
        {"example.c", search("example.c")},
        {"example.c0m", search("example.c0m")},
        {"example.co-uk", search("example.co-uk")},
        {"example..com", search("example..com")},
        {".com", search(".com")},
        {"example.com.", search("example.com.")},
        // A space anywhere makes a search of the whole trimmed text.
        {"  example.com/some path  ", search("example.com/some path")},
        {"what is 1.2.3.4", search("what is 1.2.3.4")},
        // "@": only an http(s) address may carry a user name.
        {"someone@example.com", search("someone@example.com")},
        {"mailto:someone@example.com", search("mailto:someone@example.com")},
        {"http://user@example.com/", address("http://user@example.com/")},
        // http(s) needs a host; other schemes are searches.
        {"http:word", search("http:word")},
        {"https://", search("https://")},
        {"ftp://ftp.example.com/file", search("ftp://ftp.example.com/file")},
        {"file:///etc/hosts", search("file:///etc/hosts")},
        {"about:blank", search("about:blank")},
        {"data:text/html,hi", search("data:text/html,hi")},
        // Capital letters in the scheme are taken as typed.
        {"HTTPS://Example.com/A", address("HTTPS://Example.com/A")},
        {"hTTp://example.com", address("hTTp://example.com")},
        // Non-ASCII text: an IDNA host and percent-encoded UTF-8 elsewhere.
        {"münchen.de", address("https://xn--mnchen-3ya.de")},
        {"example.com/bär?q=ä", address("https://example.com/b%C3%A4r?q=%C3%A4")},
        {"https://münchen.de/ä", address("https://xn--mnchen-3ya.de/%C3%A4")},
        {"пример.рф", address("https://xn--e1afmkfd.xn--p1ai")},
        {"example.a\u0308", search("example.a\u0308")},
        // A host IDNA refuses in part would not read back as the same address.
        {"https://\u00E9<x>.com/", search("https://\u00E9<x>.com/")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CommandBarTarget::fromInput(c.input), std::optional(c.expected)) << "input: " << c.input;
    }
}

TEST(CommandBarTargetTest, WhiteSpaceAloneGivesNoTarget) {
    for (const char* input : {"", " ", " \t\r\n ", "\u3000\u0085"}) {
        EXPECT_EQ(CommandBarTarget::fromInput(input), std::nullopt) << "input: [" << input << "]";
    }
}

TEST(CommandBarTargetTest, DestinationIsTheAddressOrTheEncodedSearch) {
    struct Case {
        const char* input;
        const char* destination;
    };
    const Case cases[] = {
        {"example.com/a", "https://example.com/a"},
        {"tom & jerry", "https://www.google.com/search?q=tom%20%26%20jerry"},
        {"a+b=c?/#%", "https://www.google.com/search?q=a%2Bb%3Dc%3F%2F%23%25"},
        {"Az09-._~", "https://www.google.com/search?q=Az09-._~"},
        {"crème brûlée", "https://www.google.com/search?q=cr%C3%A8me%20br%C3%BBl%C3%A9e"},
    };
    for (const Case& c : cases) {
        auto target = CommandBarTarget::fromInput(c.input);
        ASSERT_TRUE(target) << c.input;
        EXPECT_EQ(target->destination().absoluteString(), c.destination);
    }
}
