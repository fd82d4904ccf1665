/*
 * Follows engine downloads to their end and keeps the `Downloads` model in step. An adopted
 * download is wrapped in an object that turns the engine's signals into calls on the manager. Once
 * it has a destination it also enters `webKitDownloads_` under its record's id; a cancel moves it
 * to `cancelling_`, and the finished signal drops it from `adopted_`. Which map holds a download
 * decides whether a failure report counts as a cancellation or an error. A timer copies byte
 * counts into the model while `webKitDownloads_` has entries.
 */
#include "downloads/DownloadManager.h"

#include <libsoup/soup.h>

#include <filesystem>

#include "base/FileURL.h"
#include "common/GObjectRef.h"
#include "common/SignalConnection.h"

namespace korvalin {

namespace {
constexpr std::string_view category = "Downloads";

// Errors are dropped, and a file that was never written is not an error. An address without a file
// path deletes nothing.
void deleteFile(const URL& url) {
    std::error_code ignored;
    if (auto path = filePath(url)) std::filesystem::remove(*path, ignored);
}
}  // namespace

// The engine's download object, connected to the manager for its lifetime.
class DownloadManager::WebKitEngineDownload : public EngineDownload {
public:
    // The handlers get `this` as their data, so the object must stay at one address; the manager
    // holds it by shared pointer.
    WebKitEngineDownload(DownloadManager& manager, WebKitDownload* download)
        : manager_(manager), download_(GObjectRef<WebKitDownload>::retain(download)) {
        handlers_[0] = SignalConnection(
            download, g_signal_connect(download, "decide-destination", G_CALLBACK(onDecideDestination), this));
        handlers_[1] = SignalConnection(download, g_signal_connect(download, "failed", G_CALLBACK(onFailed), this));
        handlers_[2] = SignalConnection(download, g_signal_connect(download, "finished", G_CALLBACK(onFinished), this));
    }

    std::optional<URL> sourceURL() const override {
        WebKitURIRequest* request = webkit_download_get_request(download_.get());
        return request ? URL::parse(webkit_uri_request_get_uri(request)) : std::nullopt;
    }
    // Read from the request's own headers; a request without HTTP headers, or without this one,
    // has no referrer.
    std::optional<URL> referrerURL() const override {
        WebKitURIRequest* request = webkit_download_get_request(download_.get());
        SoupMessageHeaders* headers = request ? webkit_uri_request_get_http_headers(request) : nullptr;
        const char* referrer = headers ? soup_message_headers_get_one(headers, "Referer") : nullptr;
        return referrer ? URL::parse(referrer) : std::nullopt;
    }
    std::int64_t receivedBytes() const override {
        return static_cast<std::int64_t>(webkit_download_get_received_data_length(download_.get()));
    }
    // Zero until a response has arrived, which `reportProgress` passes on as an unknown size.
    std::int64_t totalBytes() const override {
        WebKitURIResponse* response = webkit_download_get_response(download_.get());
        return response ? static_cast<std::int64_t>(webkit_uri_response_get_content_length(response)) : 0;
    }
    void cancel() override { webkit_download_cancel(download_.get()); }

private:
    // Returning TRUE ends the signal's emission, so no later handler picks another destination.
    // Without a path none is set, as when the folder could not be made and the download was
    // cancelled.
    static gboolean onDecideDestination(WebKitDownload* download, char* suggested, gpointer self) {
        auto* engine = static_cast<WebKitEngineDownload*>(self);
        std::optional<URL> url =
            engine->manager_.decideDestination(engine->manager_.adopted_.at(download), suggested ? suggested : "");
        // The engine needs an absolute path that does not exist yet.
        std::optional<std::filesystem::path> path = url ? filePath(*url) : std::nullopt;
        if (path) webkit_download_set_destination(download, path->c_str());
        return TRUE;
    }
    static void onFailed(WebKitDownload*, GError* error, gpointer self) {
        auto* engine = static_cast<WebKitEngineDownload*>(self);
        // The engine emits "finished" after "failed" too; the flag keeps `onFinished` from
        // recording a failed download as finished.
        engine->failed_ = true;
        engine->manager_.downloadDidFail(engine, error ? error->message : "unknown error");
    }
    static void onFinished(WebKitDownload* download, gpointer self) {
        auto* engine = static_cast<WebKitEngineDownload*>(self);
        if (!engine->failed_) engine->manager_.downloadDidFinish(engine);
        engine->manager_.adopted_.erase(download);  // last: this object goes with it
    }

    DownloadManager& manager_;
    GObjectRef<WebKitDownload> download_;
    // Declared after `download_`, so the handlers are disconnected before the reference to the
    // engine's object is released.
    SignalConnection handlers_[3];
    bool failed_ = false;
};

DownloadManager::DownloadManager(Downloads& downloads, Logger logger)
    : downloads_(downloads), logger_(std::move(logger)) {}

DownloadManager::~DownloadManager() {
    if (progressTimer_) g_source_remove(progressTimer_);
    // The engine's report of the stop no longer reaches us: no partial file stays behind.
    for (const auto& [id, download] : cancelling_)
        if (std::optional<Download> record = downloads_[id]) deleteFile(record->fileURL);
}

void DownloadManager::adopt(WebKitDownload* download) {
    // The same object is later shared with `webKitDownloads_` and `cancelling_`, so a download can
    // be recognized in each map by its pointer.
    adopted_[download] = std::make_shared<WebKitEngineDownload>(*this, download);
}

std::optional<URL> DownloadManager::decideDestination(std::shared_ptr<EngineDownload> download,
                                                      std::string_view suggestedName) {
    // Holds the reason when the folder could not be made, and nothing on success.
    std::optional<std::string> noFolder = downloads_.makeFolder();
    Download started = downloads_.start(suggestedName, download->sourceURL());
    if (noFolder) {
        // Recorded, so the failure shows in the downloads list instead of vanishing.
        logger_.error(category, "Creating the folder of download " + started.id.string() + " failed: " + *noFolder);
        // The download never enters `webKitDownloads_`, so the failure the engine reports after
        // this cancel finds no id and is ignored, and the record is not failed twice.
        downloads_.didFail(started.id);
        download->cancel();
        return std::nullopt;
    }
    // From here on the engine's reports find the record. The pointer is moved, so `download` must
    // not be used below.
    webKitDownloads_[started.id] = std::move(download);
    startReportingProgress();
    return started.fileURL;
}

// The engine's reports name the object and not the record, so the id is found by comparing
// pointers.
std::optional<UUID> DownloadManager::id(const EngineDownload* download,
                                        const std::map<UUID, std::shared_ptr<EngineDownload>>& in) const {
    for (const auto& [id, each] : in)
        if (each.get() == download) return id;
    return std::nullopt;
}

// The timer runs only while a download does: removing the last entry stops it, and zero lets
// `startReportingProgress` start a new one.
void DownloadManager::forget(const UUID& id) {
    webKitDownloads_.erase(id);
    if (webKitDownloads_.empty() && progressTimer_) {
        g_source_remove(progressTimer_);
        progressTimer_ = 0;
    }
}

void DownloadManager::startReportingProgress() {
    if (progressTimer_) return;
    // The callback always continues, so the source ends only when `forget` or the destructor
    // removes it; the last function then frees the guard.
    progressTimer_ = g_timeout_add_full(
        G_PRIORITY_DEFAULT, 500,
        [](gpointer data) -> gboolean {
            if (auto* manager = static_cast<Lifetime::Guarded<DownloadManager>*>(data)->get())
                manager->reportProgress();
            return G_SOURCE_CONTINUE;
        },
        new Lifetime::Guarded<DownloadManager>(lifetime_.guard(this)),
        [](gpointer data) { delete static_cast<Lifetime::Guarded<DownloadManager>*>(data); });
}

void DownloadManager::reportProgress() {
    for (const auto& [id, download] : webKitDownloads_) {
        std::int64_t total = download->totalBytes();
        // A total of 0 or -1 is passed as no size, a total of 1 or more as it is.
        downloads_.didProgress(id, download->receivedBytes(), total >= 1 ? std::optional(total) : std::nullopt);
    }
}

void DownloadManager::downloadDidFinish(const EngineDownload* download) {
    std::optional<UUID> found = id(download, webKitDownloads_);
    if (!found) return;
    // Read before `forget`, which drops a shared reference that may be the download's last.
    std::optional<URL> referrer = download->referrerURL();
    // Copies the final byte counts, since the timer may not have fired since the last data came
    // and no longer sees the download after `forget`.
    reportProgress();
    downloads_.didFinish(*found);
    forget(*found);
    if (std::optional<Download> finished = downloads_[*found]) quarantine(*finished, referrer);
}

void DownloadManager::downloadDidFail(const EngineDownload* download, std::string_view error) {
    // Looked for among the cancelled ones first: stopping on request also arrives as a failure,
    // and must be neither logged nor recorded as one.
    if (std::optional<UUID> cancelled = id(download, cancelling_)) {
        // The engine has stopped: remove the partial file, then free its name.
        if (std::optional<Download> record = downloads_[*cancelled]) deleteFile(record->fileURL);
        downloads_.cancel(*cancelled);
        cancelling_.erase(*cancelled);
        return;
    }
    std::optional<UUID> found = id(download, webKitDownloads_);
    if (!found) return;
    logger_.error(category, "Download " + found->string() + " failed: " + std::string(error));
    downloads_.didFail(*found);
    forget(*found);
    if (std::optional<Download> failed = downloads_[*found]) deleteFile(failed->fileURL);
}

void DownloadManager::cancel(const UUID& id) {
    auto running = webKitDownloads_.find(id);
    if (running == webKitDownloads_.end() || !downloads_[id]) return;
    // Keeps the download alive through `forget`, and through a failure report that may empty
    // `cancelling_` while the engine is being stopped.
    std::shared_ptr<EngineDownload> download = running->second;
    // Moved over before the engine is asked to stop, so a report that comes during that call is
    // already taken as a cancellation.
    cancelling_[id] = download;
    forget(id);
    download->cancel();
}

void DownloadManager::cancelAll() {
    // The ids are copied first because `cancel` erases from the map this loop walks.
    std::vector<UUID> running;
    for (const auto& [id, download] : webKitDownloads_) running.push_back(id);
    for (const UUID& id : running) cancel(id);
    // Those that have no file yet are stopped before they get one.
    for (const auto& [engine, download] : adopted_) {
        bool cancelled = false;
        // Downloads in `cancelling_` have already been told to stop, just now or by an earlier
        // cancel.
        for (const auto& [id, each] : cancelling_) cancelled = cancelled || each == download;
        if (!cancelled) download->cancel();
    }
}

// Does its work after the download is recorded as finished, so a file system without extended
// attributes costs only a log entry.
void DownloadManager::quarantine(const Download& download, const std::optional<URL>& referrer) {
    std::optional<std::filesystem::path> path = filePath(download.fileURL);
    if (!path) return;
    auto file = GObjectRef<GFile>::adopt(g_file_new_for_path(path->c_str()));
    GError* error = nullptr;
    // The freedesktop attributes that say where a file came from.
    bool marked = true;
    if (download.sourceURL)
        marked = g_file_set_attribute_string(file.get(), "xattr::xdg.origin.url",
                                             download.sourceURL->absoluteString().c_str(), G_FILE_QUERY_INFO_NONE,
                                             nullptr, &error);
    // Skipped once the first write has failed, so `error` is set at most once and the log shows
    // the first reason. With neither address known nothing is written and nothing is logged.
    if (marked && referrer)
        marked = g_file_set_attribute_string(file.get(), "xattr::xdg.referrer.url", referrer->absoluteString().c_str(),
                                             G_FILE_QUERY_INFO_NONE, nullptr, &error);
    if (!marked)
        logger_.error(category, "Quarantining " + path->filename().string() +
                                    " failed: " + (error ? error->message : "unknown error"));
    g_clear_error(&error);
}

}  // namespace korvalin
