#pragma once

#include <webkit/webkit.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/Lifetime.h"
#include "base/Log.h"
#include "base/URL.h"
#include "base/UUID.h"
#include "downloads/Downloads.h"

namespace korvalin {

// What the download manager reads of and asks of one engine download.
class EngineDownload {
public:
    virtual ~EngineDownload() = default;
    virtual std::optional<URL> sourceURL() const = 0;
    virtual std::optional<URL> referrerURL() const = 0;
    virtual std::int64_t receivedBytes() const = 0;
    // Zero or below while the size is unknown.
    virtual std::int64_t totalBytes() const = 0;
    // The engine stops and then reports a failure.
    virtual void cancel() = 0;
};

// The engine's download delegate of one browser state store: records each
// download in the `Downloads` model, picks its file, copies its progress into
// the model twice a second while any runs, and records how it ended. A
// finished file is marked with the address it came from. Main thread only.
class DownloadManager {
public:
    DownloadManager(Downloads& downloads, Logger logger = Logger());
    ~DownloadManager();
    DownloadManager(const DownloadManager&) = delete;
    DownloadManager& operator=(const DownloadManager&) = delete;

    Downloads& downloads() const { return downloads_; }

    // Becomes the delegate of an engine download that has just started.
    void adopt(WebKitDownload* download);

    // The engine's reports. The destination is a free file name in the
    // downloads folder, which is made when missing; when it cannot be, the
    // download is recorded as failed, stopped, and has no destination.
    std::optional<URL> decideDestination(std::shared_ptr<EngineDownload> download, std::string_view suggestedName);
    void downloadDidFinish(const EngineDownload* download);
    // `error` is the engine's reason, for the log.
    void downloadDidFail(const EngineDownload* download, std::string_view error = "unknown error");
    // Cancels a running download. It is recorded as cancelled once the engine
    // has stopped and its partial file is gone; until then its file name stays
    // taken, so no new download is given it.
    void cancel(const UUID& id);
    // Cancels every download of the window, those still waiting for a file
    // name too, as the window that owns them closes.
    void cancelAll();
    // True while a download runs or a cancelled one has not stopped yet.
    bool hasWork() const { return !webKitDownloads_.empty() || !cancelling_.empty() || !adopted_.empty(); }

    void reportProgress();
    bool isReportingProgress() const { return progressTimer_ != 0; }

private:
    class WebKitEngineDownload;

    std::optional<UUID> id(const EngineDownload* download,
                           const std::map<UUID, std::shared_ptr<EngineDownload>>& in) const;
    void forget(const UUID& id);
    void startReportingProgress();
    void quarantine(const Download& download, const std::optional<URL>& referrer);

    Downloads& downloads_;
    Logger logger_;
    std::map<UUID, std::shared_ptr<EngineDownload>> webKitDownloads_;
    std::map<UUID, std::shared_ptr<EngineDownload>> cancelling_;
    std::map<WebKitDownload*, std::shared_ptr<WebKitEngineDownload>> adopted_;
    guint progressTimer_ = 0;
    Lifetime lifetime_;
};

}  // namespace korvalin
