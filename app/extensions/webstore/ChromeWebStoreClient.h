#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "base/Lifetime.h"
#include "extensions/ChromeWebStore.h"
#include "extensions/ChromeWebStoreFailure.h"
#include "extensions/webstore/DownloadedPackage.h"
#include "platform/HttpFetcher.h"
#include "storage/Database.h"

namespace korvalin {

// How much the store may send.
struct ChromeWebStoreClientLimits {
    std::uint64_t answerBytes = 1024 * 1024;
    std::uint64_t packageBytes = 256ull * 1024 * 1024;
};

// The network and file work behind store installs and updates: asks the
// update check for an extension's newest version, downloads its package,
// checks its digest and signatures, unpacks it and adapts it to this
// browser. Requests stream on the main context, within size caps; the
// checks, unpacking and adaptation run on a worker thread. Answers come on
// the main context, never after the client is gone.
class ChromeWebStoreClient {
public:
    using Failure = ChromeWebStoreFailure;
    using Update = ChromeWebStore::Update;
    using Package = std::unique_ptr<DownloadedPackage>;

    using Limits = ChromeWebStoreClientLimits;

    explicit ChromeWebStoreClient(ChromeWebStore::Endpoints endpoints = ChromeWebStore::Endpoints::production(),
                                  Limits limits = {}, std::filesystem::path temporaryFolder = {});
    ~ChromeWebStoreClient();
    ChromeWebStoreClient(const ChromeWebStoreClient&) = delete;
    ChromeWebStoreClient& operator=(const ChromeWebStoreClient&) = delete;

    // The store's current offer for the extension `id`. Fails with
    // `notInStore` when the answer holds none, with `damaged` when it is
    // too large, or with the transport's error.
    void newestVersion(const std::string& id, std::function<void(ReadResult<Update>)> done);

    // The adapted package of `update`, which must be a package of `id`.
    // Fails with `damaged` when it cannot be trusted or unpacked, with the
    // file error of an adaptation that failed, or with the transport's error.
    void fetchFiles(const std::string& id, const Update& update, std::function<void(ReadResult<Package>)> done);

    // The script every store package gets, from the program's resources.
    static std::string compatibilityScript();

private:
    struct Work;
    void fetch(const URL& url, std::uint64_t limit, std::function<void(ReadResult<std::string>)> done);
    static void unpack(GTask* task, gpointer, gpointer data, GCancellable*);
    static void unpacked(GObject*, GAsyncResult* result, gpointer data);

    ChromeWebStore::Endpoints endpoints_;
    Limits limits_;
    std::filesystem::path temporaryFolder_;
    HttpFetcher fetcher_;
    Lifetime lifetime_;
};

}  // namespace korvalin
