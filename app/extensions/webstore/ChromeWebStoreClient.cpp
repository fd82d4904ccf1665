/*
 * Asks the store for an extension's newest version and turns a package download into an unpacked
 * folder. Both requests go through fetch(), which maps the transport's outcomes to results. For a
 * package, fetchFiles() then hands a Work to a GTask: unpack() checks, extracts and adapts it on a
 * worker thread, and unpacked() delivers the outcome on the main context. The Work is the only
 * state the two threads share, and they use it one after the other. Answers leave through
 * deliver() or fail().
 */
#include "extensions/webstore/ChromeWebStoreClient.h"

#include <glib/gstdio.h>

#include <algorithm>
#include <cctype>

#include "base/AsciiCase.h"
#include "base/FileError.h"
#include "base/Log.h"
#include "extensions/ChromeCompatibility.h"
#include "extensions/Crx3.h"
#include "extensions/ExtensionResources.h"
#include "extensions/PackageArchive.h"

namespace korvalin {

namespace {

constexpr guint idleTimeoutSeconds = 60;

// Hashes in pieces of 1 GiB: 2.5 GiB go in as 1, 1 and 0.5. The digest string belongs to the
// checksum, so it is copied before the checksum is freed.
std::string sha256(const std::string& data) {
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
    constexpr std::size_t piece = 1 << 30;  // GChecksum takes a signed length
    for (std::size_t offset = 0; offset < data.size(); offset += piece)
        g_checksum_update(checksum, reinterpret_cast<const guchar*>(data.data()) + offset,
                          static_cast<gssize>(std::min(piece, data.size() - offset)));
    std::string hex = g_checksum_get_string(checksum);  // lower-case digits
    g_checksum_free(checksum);
    return hex;
}

// Hands an answer over; what the receiver throws is logged, never let into the main loop.
template <class T>
void deliver(const std::function<void(ReadResult<T>)>& done, ReadResult<T> result) {
    try {
        done(std::move(result));
    } catch (const std::exception& error) {
        Logger().error("Extensions", std::string("A Chrome Web Store answer failed: ") + error.what());
    } catch (...) {
        Logger().error("Extensions", "A Chrome Web Store answer failed.");
    }
}

// Goes through deliver(), so a receiver that throws while handling an error is caught as well.
template <class T>
void fail(const std::function<void(ReadResult<T>)>& done, std::exception_ptr error) {
    deliver(done, ReadResult<T>(std::move(error)));
}

}  // namespace

std::string ChromeWebStoreClient::compatibilityScript() {
    return ExtensionResources::text("ChromeCompatibility.js");
}

// The checks, unpacking and adaptation of one download, on a worker thread.
struct ChromeWebStoreClient::Work {
    // Looked up only in unpacked(), back on the main context; the worker leaves it alone.
    Lifetime::Guarded<ChromeWebStoreClient> client;
    std::function<void(ReadResult<Package>)> done;
    // The verified zip is read as a span, which owns no bytes, so this stays untouched until
    // extraction is over.
    std::string crx;
    std::string id;
    std::string sha256;
    std::string script;
    std::filesystem::path temporaryFolder;
    // Set by the worker:
    Package package;
    // Null after success; when it is set, package is null.
    std::exception_ptr error;
};

// An empty temporaryFolder selects the system's temporary directory.
ChromeWebStoreClient::ChromeWebStoreClient(ChromeWebStore::Endpoints endpoints, Limits limits,
                                           std::filesystem::path temporaryFolder)
    : endpoints_(std::move(endpoints)),
      limits_(limits),
      temporaryFolder_(temporaryFolder.empty() ? std::filesystem::path(g_get_tmp_dir()) : std::move(temporaryFolder)),
      fetcher_({.timeoutSeconds = idleTimeoutSeconds}) {}

ChromeWebStoreClient::~ChromeWebStoreClient() = default;

void ChromeWebStoreClient::newestVersion(const std::string& id, std::function<void(ReadResult<Update>)> done) {
    auto url = ChromeWebStore::updateCheckURL(id, endpoints_);
    fetch(url, limits_.answerBytes, [this, id, done = std::move(done)](ReadResult<std::string> answer) {
        if (!answer.succeeded()) return fail(done, answer.error());
        const std::string& text = answer.get();
        auto update = ChromeWebStore::update(
            std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), id, endpoints_);
        // An answer that yields no update for this id is told apart from a failed request, whose
        // error is passed on unchanged above.
        if (!update) return fail(done, std::make_exception_ptr(Failure::notInStore()));
        deliver(done, ReadResult<Update>(std::move(*update)));
    });
}

void ChromeWebStoreClient::fetchFiles(const std::string& id, const Update& update,
                                      std::function<void(ReadResult<Package>)> done) {
    // Only over https (or from a local test service): what the digest is
    // checked against came from the same place.
    if (!ChromeWebStore::isPackageURLAllowed(update.url, endpoints_))
        return fail(done, std::make_exception_ptr(Failure::damaged()));
    // The digest is copied into the handler, as `update` is only a reference and may be gone when
    // the download ends. The handler is mutable so that `done` can move on into the Work, which
    // makes it good for one answer.
    fetch(update.url, limits_.packageBytes,
          [this, id, sha256 = update.sha256, done = std::move(done)](ReadResult<std::string> crx) mutable {
              if (!crx.succeeded()) return fail(done, crx.error());
              auto* work = new Work{lifetime_.guard(this),
                                    std::move(done),
                                    std::move(crx.get()),
                                    id,
                                    sha256,
                                    ChromeWebStoreClient::compatibilityScript(),
                                    temporaryFolder_,
                                    {},
                                    {}};
              // The task owns the Work and deletes it with itself, after unpacked() has run. GLib
              // holds its own reference while the thread works, so dropping this one at the end of
              // the scope is fine.
              auto task =
                  GObjectRef<GTask>::adopt(g_task_new(nullptr, nullptr, &ChromeWebStoreClient::unpacked, nullptr));
              g_task_set_task_data(task.get(), work, [](gpointer data) { delete static_cast<Work*>(data); });
              g_task_run_in_thread(task.get(), &ChromeWebStoreClient::unpack);
          });
}

// Runs on the worker thread. Every exception is caught and stored in the Work, because none may
// pass through GLib's C code.
void ChromeWebStoreClient::unpack(GTask* task, gpointer, gpointer data, GCancellable*) {
    auto& work = *static_cast<Work*>(data);
    std::filesystem::path temporaryFolder;
    try {
        // Nothing touches the disk before the package is known to be the one offered.
        if (sha256(work.crx) != asciiLowercase(work.sha256)) throw Failure::damaged();
        std::span<const std::uint8_t> zip;
        try {
            zip = Crx3::verifiedZip(
                std::span(reinterpret_cast<const std::uint8_t*>(work.crx.data()), work.crx.size()), work.id);
        } catch (const ChromeWebStore::InvalidCRX&) {
            throw Failure::damaged();
        }

        // g_mkdtemp_full writes the chosen name over the X's, so it needs a mutable string; 0700
        // keeps the folder to its owner.
        auto pattern = (work.temporaryFolder / "ChromeWebStore-XXXXXX").string();
        if (!g_mkdtemp_full(pattern.data(), 0700))
            throw FileError(work.temporaryFolder, "The temporary folder couldn't be made.");
        // Set only once the folder exists: the handler below takes a non-empty path to mean there
        // is something to remove.
        temporaryFolder = pattern;
        auto folder = temporaryFolder / "package";
        try {
            PackageArchive::extract(zip, folder);
        } catch (const Error&) {
            throw Failure::damaged();
        }
        // Outside the inner try, so errors of the adaptation reach the receiver as they are, not
        // as `damaged`.
        ChromeCompatibility::prepare(folder, work.script);
        // From here on the package's destructor removes the folder.
        work.package = std::make_unique<DownloadedPackage>(temporaryFolder, folder);
    } catch (...) {
        work.error = std::current_exception();
        // With an error code a failed removal doesn't throw, and the first error remains the one
        // reported.
        std::error_code ignored;
        if (!temporaryFolder.empty()) std::filesystem::remove_all(temporaryFolder, ignored);
    }
    // Frees the download now, up to packageBytes of it, and not only when the task goes.
    work.crx = {};
    // TRUE even after a failure: it only marks the end, and the outcome travels in the Work.
    g_task_return_boolean(task, TRUE);
}

void ChromeWebStoreClient::unpacked(GObject*, GAsyncResult* result, gpointer) {
    auto& work = *static_cast<Work*>(g_task_get_task_data(G_TASK(result)));
    // A client that is gone wants no answer; the package goes with the task.
    if (!work.client.get()) return;
    if (work.error) return fail(work.done, work.error);
    deliver(work.done, ReadResult<Package>(std::move(work.package)));
}

void ChromeWebStoreClient::fetch(const URL& url, std::uint64_t limit,
                                 std::function<void(ReadResult<std::string>)> done) {
    // Copies `done` instead of moving it, since it is needed again below when the fetcher refuses
    // the address.
    auto answered = [done](HttpFetcher::Answer answer) {
        switch (answer.outcome) {
        case HttpFetcher::Answer::Outcome::failed:
            return fail(done, std::make_exception_ptr(Error(answer.error.empty() ? "The request failed." : answer.error)));
        // The limit applies to update answers and packages alike, and passing it counts as
        // `damaged` for both.
        case HttpFetcher::Answer::Outcome::tooLarge:
            return fail(done, std::make_exception_ptr(Failure::damaged()));
        case HttpFetcher::Answer::Outcome::complete:
            return deliver(done, ReadResult<std::string>(std::move(answer.body)));
        }
    };
    if (!fetcher_.get(url.absoluteString(), limit, std::move(answered)))
        fail(done, std::make_exception_ptr(Error("The address isn't valid.")));
}

}  // namespace korvalin
