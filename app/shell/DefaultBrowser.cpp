/*
 * Works out who opens "http" and "https" addresses and can claim both. `refresh` reduces the two
 * lookups to one status, and `makeDefault` ends with a `refresh`, so the status comes from what
 * the lookup reports and not from the request having been made. The setters emit `changed` only
 * when a value differs.
 */
#include "shell/DefaultBrowser.h"

#include "platform/AppLookup.h"

namespace korvalin {

DefaultBrowser::DefaultBrowser(AppLookup& apps, Logger logger) : apps_(apps), logger_(std::move(logger)) {}

bool DefaultBrowser::isKorvalin(const HandlerApp& app) {
    // An application without a desktop id can never be this one.
    return !app.id.empty() && app.id == desktopID;
}

void DefaultBrowser::refresh() {
    std::optional<HandlerApp> https = apps_.defaultFor("https");
    std::optional<HandlerApp> http = apps_.defaultFor("http");
    if (https && http && isKorvalin(*https) && isKorvalin(*http)) return setStatus(Korvalin{});
    // "https" decides before "http": with two different foreign applications, the one for "https"
    // is reported.
    if (https && !isKorvalin(*https)) return setStatus(Other{*https});
    if (http && !isKorvalin(*http)) return setStatus(Other{*http});
    setStatus(None{});
}

void DefaultBrowser::makeDefault() {
    if (isMakingDefault_) return;
    // Cleared before the flag below emits `changed`, so listeners never see an old failure beside
    // a new attempt.
    failure_.reset();
    setMakingDefault(true);
    for (const char* scheme : {"http", "https"}) {
        if (auto failure = apps_.makeDefault(desktopID, std::string("x-scheme-handler/") + scheme)) {
            // The desktop refusing is an answer the window shows the user, not a fault of the program.
            logger_.log(LogLevel::warning, "DefaultBrowser", "Couldn't make Korvalin the default browser: " + *failure);
            failure_ = std::move(failure);
            break;
        }
    }
    setMakingDefault(false);
    refresh();
}

void DefaultBrowser::setStatus(Status status) {
    if (status == status_) return;
    status_ = std::move(status);
    changed.emit();
}

void DefaultBrowser::setMakingDefault(bool making) {
    if (making == isMakingDefault_) return;
    isMakingDefault_ = making;
    changed.emit();
}

}  // namespace korvalin
