#include "shell/MainStoreOpening.h"

#include "store/Browser.h"

namespace korvalin {

MainStoreOpening MainStoreOpening::open(const std::filesystem::path& database, Clock now, Logger logger) {
    MainStoreOpening opening;
    try {
        opening.browser = Browser::open(database, std::move(now), std::move(logger));
    } catch (const std::exception& error) {
        // The error's own text says what went wrong; the message says what it means.
        opening.failure = AlertText{"Korvalin can't open its saved Tabs", error.what(), {"OK"}};
    }
    return opening;
}

}  // namespace korvalin
