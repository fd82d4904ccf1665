/*
 * Checks the steps around getting an extension from the Chrome Web Store, each on text or bytes
 * built here. They go from finding an ID in what a user enters, through the update check address
 * and the XML answer to it, to cutting the zip archive out of the CRX package; page titles and
 * version order are checked as well. The helpers app, check and answer nest into one another to
 * form an XML answer. An Endpoints value for a local service changes the request address and which
 * package addresses are accepted.
 */
#include "extensions/ChromeWebStore.h"

#include <gtest/gtest.h>

#include <string>

#include "support/CrxPackages.h"

namespace korvalin {
namespace {

namespace Store = ChromeWebStore;
using testing::bytes;

// An ID is exactly 32 letters from a to p. The table below refuses a capital, a q, 31 letters and
// 33.
const std::string id = "abcdefghijklmnopabcdefghijklmnop";
const std::string otherID = "ponmlkjihgfedcbaponmlkjihgfedcba";

TEST(ChromeWebStoreTest, FindsIDsInTextAndStoreLinks) {
    struct Case {
        std::string text;
        std::optional<std::string> expected;
    };
    // Space around the text is trimmed, including the no-break space and the line separator. A
    // link needs its scheme and an exact store host, so a subdomain fails. The ID must be a whole
    // path component after percent-decoding, not part of the query or fragment, and of two IDs in
    // the path the later one wins.
    const Case cases[] = {
        {id, id},
        {" \n\t" + id + "\r\n ", id},
        {"\u00a0" + id + "\u2028", id},
        {"Abcdefghijklmnopabcdefghijklmnop", std::nullopt},
        {"qbcdefghijklmnopabcdefghijklmnop", std::nullopt},
        {id.substr(1), std::nullopt},
        {id + "a", std::nullopt},
        {"https://chromewebstore.google.com/detail/some-name/" + id, id},
        {"https://chrome.google.com/webstore/detail/some-name/" + id + "?hl=en#top", id},
        {"https://chromewebstore.google.com/detail/" + id + "/reviews", id},
        {"https://chromewebstore.google.com/detail/" + otherID + "/" + id + "/x", id},
        {"https://chromewebstore.google.com/detail/%61bcdefghijklmnopabcdefghijklmnop", id},
        {"https://example.com/detail/some-name/" + id, std::nullopt},
        {"https://store.chromewebstore.google.com/detail/" + id, std::nullopt},
        {"chromewebstore.google.com/detail/some-name/" + id, std::nullopt},
        {"https://chromewebstore.google.com/detail/some-name?id=" + id, std::nullopt},
        {"https://chromewebstore.google.com/detail/some-name#" + id, std::nullopt},
        {"", std::nullopt},
        {"not a link at all", std::nullopt},
    };
    for (const auto& item : cases) EXPECT_EQ(Store::extensionID(item.text), item.expected) << item.text;
}

TEST(ChromeWebStoreTest, TakesNamesFromStorePageTitles) {
    EXPECT_EQ(Store::extensionName("Dark Reader - Chrome Web Store"), "Dark Reader");
    // Just the exact ending " - Chrome Web Store" is cut, so the other spaces stay: two in front
    // and one behind. An ending in lower case does not count, and neither does a title with no
    // name before it.
    EXPECT_EQ(Store::extensionName("  spaced  - Chrome Web Store"), "  spaced ");
    EXPECT_EQ(Store::extensionName("x - Chrome Web Store"), "x");
    EXPECT_EQ(Store::extensionName(" - Chrome Web Store"), std::nullopt);
    EXPECT_EQ(Store::extensionName("Dark Reader"), std::nullopt);
    EXPECT_EQ(Store::extensionName("Dark Reader - chrome web store"), std::nullopt);
}

TEST(ChromeWebStoreTest, BuildsTheUpdateCheckRequest) {
    // The value of x is itself a small query, "id=...&uc". Its equals sign and ampersand are
    // encoded so that they do not split it into separate parameters.
    EXPECT_EQ(Store::updateCheckURL(id).absoluteString(),
              "https://clients2.google.com/service/update2/crx?response=updatecheck&acceptformat=crx3"
              "&prodversion=999.0&x=id%3D" + id + "%26uc");
    // A query already on the endpoint, here old=1, is replaced rather than extended.
    Store::Endpoints local{*URL::parse("http://127.0.0.1:8123/service/update2/crx?old=1"), {}};
    EXPECT_EQ(Store::updateCheckURL(id, local).absoluteString(),
              "http://127.0.0.1:8123/service/update2/crx?response=updatecheck&acceptformat=crx3"
              "&prodversion=999.0&x=id%3D" + id + "%26uc");
}

std::string app(const std::string& appid, const std::string& check) {
    return "<app appid=\"" + appid + "\" status=\"ok\">" + check + "</app>";
}

// The defaults match the offer expected below, so each case spells out no more than the attributes
// it changes.
std::string check(const std::string& version = "1.2",
                  const std::string& codebase = "https://store.example/p.crx",
                  const std::string& hash = "ABCDEF", const std::string& status = "ok") {
    return "<updatecheck status=\"" + status + "\" version=\"" + version + "\" codebase=\"" + codebase +
           "\" hash_sha256=\"" + hash + "\"/>";
}

std::string answer(const std::string& apps) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><gupdate xmlns=\"http://www.google.com/update2/response\" "
           "protocol=\"2.0\">" + apps + "</gupdate>";
}

TEST(ChromeWebStoreTest, ReadsTheOfferForTheAskedID) {
    const Store::Update offer{"1.2", *URL::parse("https://store.example/p.crx"), "ABCDEF"};
    const std::string full = answer(app(id, check()));
    // The first "/>" closes the updatecheck element, so this text ends right after it and lacks
    // the closing app and gupdate tags.
    const std::string cutAfterCheck = full.substr(0, full.find("/>") + 2);
    struct Case {
        const char* what;
        std::string xml;
        std::optional<Store::Update> expected;
    };
    // A check counts while the app element with the asked ID is open, and it must have the status
    // ok, a version, a hash and an allowed codebase. Of two usable checks the later one wins, but
    // an unusable one does not erase an earlier offer. An unreadable answer gives no offer instead
    // of an exception, while one cut short keeps what was already read.
    const Case cases[] = {
        {"plain", answer(app(id, check())), offer},
        {"second app is ours", answer(app(otherID, check("9.9")) + app(id, check())), offer},
        {"check outside any app", answer(check() + app(otherID, "")), std::nullopt},
        {"check after our app ended", answer(app(id, "") + check()), std::nullopt},
        {"another ID only", answer(app(otherID, check())), std::nullopt},
        {"app without appid", answer("<app>" + check() + "</app>"), std::nullopt},
        {"status not ok", answer(app(id, check("1.2", "https://store.example/p.crx", "AB", "noupdate"))),
         std::nullopt},
        {"no version", answer(app(id, "<updatecheck status=\"ok\" codebase=\"https://s.example/p\" "
                                      "hash_sha256=\"AB\"/>")),
         std::nullopt},
        {"no hash", answer(app(id, "<updatecheck status=\"ok\" version=\"1\" codebase=\"https://s.example/p\"/>")),
         std::nullopt},
        {"later check replaces earlier", answer(app(id, check("1.0") + check())), offer},
        {"unusable later check keeps earlier", answer(app(id, check() + check("2.0", "", "X"))), offer},
        {"cut short after the check", cutAfterCheck, offer},
        {"not XML", "this is no answer", std::nullopt},
        {"empty", "", std::nullopt},
        {"prefixed name is another name", answer("<x:app appid=\"" + id + "\">" + check() + "</x:app>"),
         std::nullopt},
        {"http codebase refused", answer(app(id, check("1.2", "http://store.example/p.crx"))), std::nullopt},
        {"file codebase refused", answer(app(id, check("1.2", "file:///etc/passwd"))), std::nullopt},
        {"codebase without scheme refused", answer(app(id, check("1.2", "p.crx"))), std::nullopt},
    };
    for (const auto& item : cases) EXPECT_EQ(Store::update(bytes(item.xml), id), item.expected) << item.what;
}

TEST(ChromeWebStoreTest, AllowsPlainHTTPPackagesOnlyFromALocalTestService) {
    Store::Endpoints local{*URL::parse("http://127.0.0.1:8000/service/update2/crx"), {}};
    auto allowed = [&](const char* url, const Store::Endpoints& endpoints) {
        return Store::isPackageURLAllowed(*URL::parse(url), endpoints);
    };
    EXPECT_TRUE(allowed("https://x.example/p.crx", Store::Endpoints::production()));
    EXPECT_FALSE(allowed("http://127.0.0.1:8000/p.crx", Store::Endpoints::production()));
    EXPECT_TRUE(allowed("http://127.0.0.1:8000/p.crx", local));
    EXPECT_FALSE(allowed("http://x.example/p.crx", local));
    EXPECT_FALSE(allowed("ftp://127.0.0.1/p.crx", local));
    EXPECT_FALSE(allowed("https:///p.crx", local));

    auto xml = answer(app(id, check("1.2", "http://127.0.0.1:8000/p.crx")));
    // The local endpoints have to be passed here as well; with the default ones an http codebase
    // yields no offer.
    EXPECT_TRUE(Store::update(bytes(xml), id, local));
}

TEST(ChromeWebStoreTest, WalksDeeplyNestedAnswersWithoutRecursion) {
    std::string nested;
    // These elements are never closed, so the check sits 100,000 levels below its app and must
    // still be found. A walk that called itself for each level could exhaust the stack.
    for (int level = 0; level < 100'000; ++level) nested += "<a>";
    auto xml = answer(app(id, nested + check()));
    EXPECT_TRUE(Store::update(bytes(xml), id));
}

TEST(ChromeWebStoreTest, CutsTheZipOutOfACRX) {
    // Builds a package: the four magic bytes, then version and header length as 32-bit numbers
    // with the lowest byte first, then the rest. The fixed part is 12 bytes long.
    auto crx = [](std::uint32_t version, std::uint32_t headerLength, const std::string& rest) {
        std::string data = "Cr24";
        for (std::uint32_t value : {version, headerLength})
            for (int shift = 0; shift < 32; shift += 8) data += char((value >> shift) & 0xff);
        return data + rest;
    };
    auto cut = [](const std::string& data) {
        auto zip = Store::zip(bytes(data));
        return std::string(reinterpret_cast<const char*>(zip.data()), zip.size());
    };
    // The archive starts at 12 plus the header length: at byte 15 after the header "hdr", and at
    // byte 12 when the header is empty.
    EXPECT_EQ(cut(crx(3, 3, "hdrPK\x03\x04zip")), "PK\x03\x04zip");
    EXPECT_EQ(cut(crx(3, 0, "z")), "z");

    // The length 0xffffffff matters because 12 plus it wraps to 11 in 32 bits, which would look
    // like a valid offset inside the data.
    const std::string refused[] = {
        crx(3, 0, ""),                      // exactly 12 bytes: no archive
        crx(3, 4, "head"),                  // the header reaches the end
        crx(3, 0xffffffff, "zip"),          // a length past the end, not wrapping around
        crx(2, 0, "zip"),                   // version 2
        "Cr2",                              // too short
        "Cr25" + crx(3, 0, "zip").substr(4),  // wrong magic
    };
    for (const auto& data : refused) EXPECT_THROW(Store::zip(bytes(data)), Store::InvalidCRX) << data.size();
}

TEST(ChromeWebStoreTest, ComparesVersions) {
    struct Case {
        const char* version;
        const char* other;
        bool newer;
    };
    // Versions compare part by part as numbers, so 1.10 beats 1.9. Missing parts count as 0, which
    // makes 1.2 and 1.2.0 equal, and equal is not newer. Empty parts are skipped: "1..2" reads as
    // 1.2 and beats 1.1. A part such as "0a", or one too large to read, does not count above zero,
    // while -1 ranks below a missing part.
    const Case cases[] = {
        {"1.10", "1.9", true},   {"1.9", "1.10", false},    {"2", "1.99.99", true},
        {"1.2", "1.2.0", false}, {"1.2.0", "1.2", false},   {"1.0a", "1.0", false},
        {"1.0", "1.0a", false},  {"1.-1", "1", false},      {"1", "1.-1", true},
        {"1..2", "1.1", true},   {"+2", "1", true},         {"1.2", "1.2", false},
        {"", "0", false},        {"0.0.1", "", true},       {"99999999999999999999", "1", false},
    };
    for (const auto& item : cases)
        EXPECT_EQ(Store::isVersion(item.version, item.other), item.newer) << item.version << " vs " << item.other;
}

}  // namespace
}  // namespace korvalin
