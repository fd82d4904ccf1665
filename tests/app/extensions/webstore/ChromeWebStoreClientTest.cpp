/*
 * Runs ChromeWebStoreClient against a local server, through both of its steps: asking for the
 * newest version of an ID, then downloading, checking and unpacking the package offered. The
 * fixture signs packages with the key that its ID comes from, and offer() builds an update by hand
 * so the second step can be tested alone. Each helper creates a client for one request and keeps
 * it alive while wait() runs the main context. Fetches that fail must leave the temporary folder
 * empty.
 */
#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <chrono>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "base/FileError.h"
#include "extensions/webstore/ChromeWebStoreClient.h"
#include "support/CrxPackages.h"
#include "support/StoreServer.h"
#include "support/TempFolder.h"

namespace korvalin {
namespace {

using apptest::TempFolder;
using testing::CrxKey;
using testing::CrxPackage;
using testing::StoreServer;
using Update = ChromeWebStore::Update;
using Package = ChromeWebStoreClient::Package;

// Binary mode keeps the bytes as they are. A file that can't be opened reads as empty.
std::string contents(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

// Used to offer a digest in capitals, which the client must accept; other tests pass sha256() as
// it comes.
std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(g_ascii_toupper(c));
    return text;
}

// Runs the main context until the answer comes.
template <class T>
ReadResult<T> wait(const std::function<void(std::function<void(ReadResult<T>)>)>& start) {
    std::optional<ReadResult<T>> result;
    // The callback writes to a local variable, so it must not be called after this function has
    // returned.
    start([&](ReadResult<T> answer) { result.emplace(std::move(answer)); });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!result && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
    if (!result) {
        ADD_FAILURE() << "no answer";
        // Running out of time gives a failed result, so callers can go on to their own checks.
        return ReadResult<T>(std::make_exception_ptr(Error("no answer")));
    }
    return std::move(*result);
}

// The failure an answer ended with; absent when it succeeded or failed otherwise.
template <class T>
std::optional<ChromeWebStoreFailure> failure(ReadResult<T>& result) {
    // get() throws the stored error again. An error of another type gives no value, so a
    // comparison with an expected store failure doesn't pass by mistake.
    try {
        result.get();
    } catch (const ChromeWebStoreFailure& failure) {
        return failure;
    } catch (...) {
    }
    return std::nullopt;
}

class ChromeWebStoreClientTest : public ::testing::Test {
protected:
    const CrxKey& key = CrxKey::rsa();
    const std::string id = key.id();
    StoreServer server;
    TempFolder temporary;
    // Read anew by each helper call, so a test can change a limit between two requests.
    ChromeWebStoreClient::Limits limits{};

    std::string crx(const testing::PackageFiles& files) const {
        return CrxPackage{testing::zipBytes(files), {&key}}.bytes();
    }

    ReadResult<Update> newestVersion(const std::string& asked) {
        // The client must live until the answer is in, since a client that is gone answers
        // nothing.
        ChromeWebStoreClient client(server.endpoints(), limits, temporary.path());
        return wait<Update>([&](auto done) { client.newestVersion(asked, std::move(done)); });
    }
    ReadResult<Package> fetchFiles(const std::string& asked, const Update& update) {
        ChromeWebStoreClient client(server.endpoints(), limits, temporary.path());
        return wait<Package>([&](auto done) { client.fetchFiles(asked, update, std::move(done)); });
    }
    Update offer(const std::string& path, const std::string& hash) const {
        // The path must give a valid address, as the parse result is used unchecked.
        return {"1.0", *URL::parse(server.url(path)), hash};
    }
    bool temporaryIsEmpty() const { return std::filesystem::is_empty(temporary.path()); }
};

TEST_F(ChromeWebStoreClientTest, FetchesChecksUnpacksAndAdaptsAPackage) {
    auto package = crx(testing::fixturePackage());
    server.answers["/p.crx"] = {package};
    server.answers["/service/update2/crx"] = {
        StoreServer::updateAnswer(id, server.url("/p.crx"), upper(StoreServer::sha256(package)))};

    auto update = newestVersion(id);
    ASSERT_TRUE(update.succeeded());
    // The digest is handed on exactly as the server spelled it, in capitals, and the fetch below
    // has to match it all the same.
    EXPECT_EQ(update.get(), (Update{"1.0", *URL::parse(server.url("/p.crx")), upper(StoreServer::sha256(package))}));

    auto files = fetchFiles(id, update.get());
    ASSERT_TRUE(files.succeeded()) << failure(files).value_or(ChromeWebStoreFailure::notInStore()).what();
    const auto& folder = files.get()->folder();
    EXPECT_EQ(contents(folder / "lib.js"), testing::fixturePackage()["lib.js"]);
    // Adapting the package adds a script and a new background worker. The worker loads the
    // compatibility script before the package's own bg.js, so its objects exist when that code
    // starts, and the manifest is pointed at the new worker.
    EXPECT_NE(contents(folder / "korvalin-chrome.js").find("korvalinManagedStorage"), std::string::npos);
    EXPECT_EQ(contents(folder / "korvalin-background.js"), "importScripts(\"/korvalin-chrome.js\", \"/bg.js\");\n");
    EXPECT_EQ(nlohmann::json::parse(contents(folder / "manifest.json"))["background"]["service_worker"],
              "korvalin-background.js");
    // The folder around the unpacked files is open to its owner alone.
    EXPECT_EQ(std::filesystem::status(folder.parent_path()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);

    // The package owns its files on disk: letting go of it deletes them, so everything is read
    // before this.
    files.get().reset();
    EXPECT_TRUE(temporaryIsEmpty());
}

TEST_F(ChromeWebStoreClientTest, ReportsAnswersWithoutAnOfferAsNotInStore) {
    // A proper offer, but for another ID, which must not be taken as the answer.
    server.answers["/service/update2/crx"] = {
        StoreServer::updateAnswer(CrxKey::ecdsa().id(), "https://x.example/p.crx", "ab")};
    auto other = newestVersion(id);
    EXPECT_EQ(failure(other), ChromeWebStoreFailure::notInStore());
    EXPECT_STREQ(failure(other)->what(), "The Chrome Web Store has no Extension at that link.");

    server.answers.clear();  // an error page
    auto page = newestVersion(id);
    EXPECT_EQ(failure(page), ChromeWebStoreFailure::notInStore());

    // Larger than an answer may be, declared or streamed.
    limits.answerBytes = 1000;
    // An XML comment keeps the answer well formed and its offer valid, so size is the only reason
    // left to refuse it: the padding alone is 2007 bytes against a limit of 1000.
    auto padding = "<!--" + std::string(2000, ' ') + "-->";
    // A chunked answer declares no length, so the limit has to be applied to the bytes as they
    // arrive.
    for (bool chunked : {false, true}) {
        server.answers["/service/update2/crx"] = {
            StoreServer::updateAnswer(id, "https://x.example/p.crx", "ab") + padding, chunked};
        auto large = newestVersion(id);
        EXPECT_EQ(failure(large), ChromeWebStoreFailure::damaged()) << chunked;
    }
}

TEST_F(ChromeWebStoreClientTest, RefusesPackagesItCannotTrustAndLeavesNothingBehind) {
    auto good = crx(testing::fixturePackage());
    // The signature is valid but made with another key, so the package belongs to a different ID.
    auto foreign = CrxPackage{testing::zipBytes(testing::fixturePackage()), {&CrxKey::otherRSA()}}.bytes();
    auto notZip = CrxPackage{"not a zip archive", {&key}}.bytes();
    auto escaping = crx({{"manifest.json", "{}"}, {"../evil.js", "x"}});
    server.answers["/good.crx"] = {good};
    server.answers["/foreign.crx"] = {foreign};
    server.answers["/notzip.crx"] = {notZip};
    server.answers["/escaping.crx"] = {escaping};
    server.answers["/worker.crx"] = {crx({{"manifest.json", R"({"background": {"service_worker": "../x.js"}})"}})};
    // Keeps the good package under the cap, so that its refusal below comes from the digest and
    // not from its size.
    limits.packageBytes = good.size() + 10;

    struct Case {
        const char* what;
        Update update;
    };
    // The four middle rows carry the right digest, so something other than the digest check has to
    // refuse them.
    const Case cases[] = {
        {"digest mismatch", offer("/good.crx", StoreServer::sha256(good + "x"))},
        {"signed for another ID", offer("/foreign.crx", StoreServer::sha256(foreign))},
        {"not a zip inside", offer("/notzip.crx", StoreServer::sha256(notZip))},
        {"entry leaving the folder", offer("/escaping.crx", StoreServer::sha256(escaping))},
        {"worker leaving the package", offer("/worker.crx", StoreServer::sha256(server.answers["/worker.crx"].body))},
        {"error page", offer("/missing.crx", StoreServer::sha256(good))},
    };
    for (const auto& item : cases) {
        auto files = fetchFiles(id, item.update);
        EXPECT_EQ(failure(files), ChromeWebStoreFailure::damaged()) << item.what;
        EXPECT_TRUE(temporaryIsEmpty()) << item.what;
    }
    EXPECT_STREQ(ChromeWebStoreFailure::damaged().what(),
                 "The Extension downloaded from the Chrome Web Store is damaged.");

    // Over the size cap, declared or streamed.
    limits.packageBytes = good.size() - 1;
    // The cap is now one byte below a package that is valid in every other way.
    for (bool chunked : {false, true}) {
        server.answers["/good.crx"].chunked = chunked;
        auto files = fetchFiles(id, offer("/good.crx", StoreServer::sha256(good)));
        EXPECT_EQ(failure(files), ChromeWebStoreFailure::damaged()) << chunked;
    }
    EXPECT_TRUE(temporaryIsEmpty());
}

TEST_F(ChromeWebStoreClientTest, RefusesPlainHTTPPackagesFromElsewhereUnfetched) {
    auto good = crx(testing::fixturePackage());
    server.answers["/good.crx"] = {good};
    // Cuts the scheme and host off the server's address and leaves a colon and the port number.
    auto port = server.url("").substr(std::string("http://127.0.0.1").size());
    // localhost leads to the same server, so a request would be counted. It is refused because
    // plain HTTP is accepted only from the host as the endpoints spell it, not from one that
    // merely resolves to it.
    for (const std::string& codebase : {"http://localhost" + port + "/good.crx", std::string("ftp://127.0.0.1/good.crx")}) {
        auto files = fetchFiles(id, {"1.0", *URL::parse(codebase), StoreServer::sha256(good)});
        EXPECT_EQ(failure(files), ChromeWebStoreFailure::damaged()) << codebase;
    }
    EXPECT_EQ(server.requests["/good.crx"], 0);
}

TEST_F(ChromeWebStoreClientTest, PassesAdaptationErrorsOnAndLeavesNothingBehind) {
    // The package already has a file with the name that the adaptation writes. That is reported as
    // a FileError, not as a damaged package.
    auto package = crx({{"manifest.json", "{}"}, {"korvalin-chrome.js", "mine"}});
    server.answers["/p.crx"] = {package};
    auto files = fetchFiles(id, offer("/p.crx", StoreServer::sha256(package)));
    EXPECT_THROW(files.get(), FileError);
    EXPECT_TRUE(temporaryIsEmpty());
}

TEST_F(ChromeWebStoreClientTest, AnswersNothingOnceGoneAndRemovesWhatItUnpacked) {
    auto package = crx(testing::fixturePackage());
    server.answers["/p.crx"] = {package};
    bool answered = false;
    {
        // The client is destroyed at the end of this block, after the server has seen the request
        // but before any answer is delivered.
        ChromeWebStoreClient client(server.endpoints(), limits, temporary.path());
        client.fetchFiles(id, offer("/p.crx", StoreServer::sha256(package)),
                          [&](ReadResult<Package>) { answered = true; });
        // Until the download has been handed to the worker thread.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (server.requests["/p.crx"] == 0 && std::chrono::steady_clock::now() < deadline)
            g_main_context_iteration(nullptr, TRUE);
    }
    // The worker's answer would come within this time; none may.
    bool waited = false;
    // A timer is used instead of a sleep because the main context must keep running: a late answer
    // could only be delivered through it.
    g_timeout_add_seconds(
        3,
        [](gpointer flag) {
            *static_cast<bool*>(flag) = true;
            // Fires once. The loop below doesn't end before that, so the pointer to the local flag
            // stays valid.
            return G_SOURCE_REMOVE;
        },
        &waited);
    while (!waited) g_main_context_iteration(nullptr, TRUE);
    EXPECT_FALSE(answered);
    EXPECT_TRUE(temporaryIsEmpty());
}

}  // namespace
}  // namespace korvalin
