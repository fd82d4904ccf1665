#include "shell/MainStoreOpening.h"

#include "base/FileError.h"
#include "store/Browser.h"

namespace korvalin {

AlertText MainStoreOpening::failureAlert(const std::filesystem::path& file, const std::string& reason) {
    // The file is named, so the user does not remove another one and lose their tabs.
    return AlertText{"Korvalin can't open its saved Tabs", "\u201C" + file.string() + "\u201D: " + reason, {"OK"}};
}

MainStoreOpening MainStoreOpening::open(const std::filesystem::path& database, Clock now, Logger logger) {
    MainStoreOpening opening;
    try {
        opening.browser = Browser::open(database, std::move(now), std::move(logger));
    } catch (const FileError& error) {
        opening.failure = failureAlert(error.file(), error.what());
    } catch (const std::exception& error) {
        opening.failure = failureAlert(database, error.what());
    }
    return opening;
}

}  // namespace korvalin
