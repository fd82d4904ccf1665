/*
 * Keeps the list of downloads and picks a free file for each new one. start() puts a running entry
 * at the front; the engine's reports and cancel() then go through update(), which finds the entry
 * by id and drops changes to one that has ended. Changes are stored before `changed` is emitted,
 * so listeners see the new state.
 */
#include "downloads/Downloads.h"

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <set>

#include "base/FileURL.h"
#include "downloads/DownloadFileName.h"

namespace korvalin {

namespace {

bool isRunning(const Download& download) {
    return download.state == Download::State::downloading;
}

// Anything at the path counts, a dangling link too: the engine would write
// through it. A path that cannot be looked at (an unreadable folder) counts as
// free, so the search ends; writing there then fails and is reported as such.
bool isTaken(const std::filesystem::path& path) {
    std::error_code error;
    auto type = std::filesystem::symlink_status(path, error).type();
    return type != std::filesystem::file_type::not_found && type != std::filesystem::file_type::none;
}

}  // namespace

Downloads::Downloads(URL folder) : defaultFolder_(std::move(folder)) {}

void Downloads::setChosenFolder(std::optional<URL> folder) {
    // Setting the same folder again emits nothing.
    if (folder == chosenFolder_) return;
    chosenFolder_ = std::move(folder);
    changed.emit(Field::chosenFolder);
}

URL Downloads::folder() const {
    if (chosenFolder_) {
        std::error_code error;
        auto path = filePath(*chosenFolder_);
        // The error_code overload keeps a folder that cannot be looked at from throwing; it counts
        // as missing and the default is used.
        if (path && std::filesystem::is_directory(*path, error)) return *chosenFolder_;
    }
    return defaultFolder_;
}

std::optional<std::string> Downloads::makeFolder() const {
    URL folderURL = folder();
    std::optional<std::filesystem::path> path = filePath(folderURL);
    if (!path) return "Not a local folder";
    std::error_code error;
    std::filesystem::create_directories(*path, error);
    std::error_code ignored;
    // What is at the path now decides, not the result of create_directories, so a folder that was
    // already there is a success.
    if (std::filesystem::is_directory(*path, ignored)) return std::nullopt;
    return error ? error.message() : "Not a directory";
}

std::vector<Download> Downloads::inProgress() const {
    std::vector<Download> running;
    std::ranges::copy_if(list_, std::back_inserter(running), isRunning);
    return running;
}

std::optional<double> Downloads::overallProgress() const {
    auto running = inProgress();
    if (running.empty()) return std::nullopt;
    double total = std::accumulate(running.begin(), running.end(), 0.0, [](double sum, const Download& download) {
        // One download at 0.2 and one of unknown size give (0.2 + 0.5) / 2 = 0.35.
        return sum + download.fractionCompleted().value_or(0.5);
    });
    return total / static_cast<double>(running.size());
}

std::optional<Download> Downloads::operator[](const UUID& id) const {
    auto found = std::ranges::find(list_, id, &Download::id);
    if (found == list_.end()) return std::nullopt;
    return *found;
}

// Creates no file. Until the engine does, the running entry in the list is what holds the name.
Download Downloads::start(std::string_view suggestedName, std::optional<URL> from) {
    Download download{.id = UUID::random(), .sourceURL = std::move(from), .fileURL = freeFileURL(suggestedName)};
    list_.insert(list_.begin(), download);
    changed.emit(Field::list);
    return download;
}

// A name must be free both on disk and among the running downloads, whose files may not exist yet.
// With "a.pdf" and "a (1).pdf" taken, the result is "a (2).pdf".
URL Downloads::freeFileURL(std::string_view suggestedName) const {
    DownloadFileName name = DownloadFileName::from(suggestedName);
    std::set<URL> running;
    for (const Download& download : list_) {
        if (isRunning(download)) running.insert(download.fileURL);
    }
    URL folderURL = folder();
    std::filesystem::path folderPath = filePath(folderURL).value_or(std::filesystem::path(folderURL.path()));
    std::filesystem::path candidate = folderPath / name.whole();
    for (int counter = 1; running.contains(fileURL(candidate)) || isTaken(candidate); ++counter) {
        // Numbered from the original name each time, so counters do not pile up as "a (1)
        // (2).pdf".
        candidate = folderPath / name.numbered(counter);
    }
    return fileURL(candidate);
}

void Downloads::didProgress(const UUID& id, std::int64_t receivedBytes, std::optional<std::int64_t> expectedBytes) {
    update(id, [&](Download& download) {
        download.receivedBytes = receivedBytes;
        download.expectedBytes = expectedBytes;
    });
}

void Downloads::didFinish(const UUID& id) {
    update(id, [](Download& download) { download.state = Download::State::finished; });
}

void Downloads::didFail(const UUID& id) {
    update(id, [](Download& download) { download.state = Download::State::failed; });
}

void Downloads::cancel(const UUID& id) {
    update(id, [](Download& download) { download.state = Download::State::cancelled; });
}

// The one way an entry changes after start(). An unknown id or an ended download is ignored, so a
// report that arrives after cancel() cannot revive it.
void Downloads::update(const UUID& id, const std::function<void(Download&)>& edit) {
    auto found = std::ranges::find(list_, id, &Download::id);
    if (found == list_.end() || !isRunning(*found)) return;
    // Edited as a copy, so that it can be compared with the entry and a report that changes
    // nothing emits nothing.
    Download edited = *found;
    edit(edited);
    if (edited == *found) return;
    *found = std::move(edited);
    changed.emit(Field::list);
}

}  // namespace korvalin
