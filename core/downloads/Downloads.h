#pragma once

#include <sigc++/signal.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/URL.h"
#include "base/UUID.h"
#include "downloads/Download.h"

namespace korvalin {

// The downloads since the application started, newest first, with the folder
// they go to. Picks each new download's file name so that nothing is
// overwritten. Nothing here is stored. Main thread only.
class Downloads {
public:
    // The observed fields.
    enum class Field { list, chosenFolder };

    // `folder` is the user's Downloads folder, used while no other is chosen.
    explicit Downloads(URL folder);

    Downloads(const Downloads&) = delete;
    Downloads& operator=(const Downloads&) = delete;

    // Emitted once per observed field whose value really changed.
    sigc::signal<void(Field)> changed;

    const std::vector<Download>& list() const { return list_; }
    const std::optional<URL>& chosenFolder() const { return chosenFolder_; }
    void setChosenFolder(std::optional<URL> folder);
    const URL& defaultFolder() const { return defaultFolder_; }

    // Where new downloads go: the chosen folder while it is an existing
    // directory, else the default one. A missing chosen folder stays chosen.
    URL folder() const;
    // Makes `folder()` with its parents, so that a home without a downloads
    // folder still gets its files. The reason when it cannot be made.
    std::optional<std::string> makeFolder() const;
    std::vector<Download> inProgress() const;
    // The mean share done of the running downloads (one of unknown size counts
    // as half done); absent when none runs.
    std::optional<double> overallProgress() const;
    std::optional<Download> operator[](const UUID& id) const;

    // A new running download at the front of the list, to be written to its fileURL.
    Download start(std::string_view suggestedName, std::optional<URL> from);
    // Reports of the engine; they change only a running download.
    void didProgress(const UUID& id, std::int64_t receivedBytes, std::optional<std::int64_t> expectedBytes);
    void didFinish(const UUID& id);
    void didFail(const UUID& id);
    void cancel(const UUID& id);

private:
    URL freeFileURL(std::string_view suggestedName) const;
    void update(const UUID& id, const std::function<void(Download&)>& edit);

    std::vector<Download> list_;
    std::optional<URL> chosenFolder_;
    URL defaultFolder_;
};

}  // namespace korvalin
