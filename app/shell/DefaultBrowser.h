#pragma once

#include <sigc++/signal.h>

#include <optional>
#include <string>
#include <variant>

#include "base/Log.h"
#include "platform/HandlerApp.h"

namespace korvalin {

class AppLookup;

// Whether Korvalin opens the desktop's web addresses, which application does
// when another one does, and making Korvalin the one that does.
class DefaultBrowser {
public:
    static constexpr const char* desktopID = "io.korvalin.Browser.desktop";

    struct None {
        friend bool operator==(const None&, const None&) = default;
    };
    struct Korvalin {
        friend bool operator==(const Korvalin&, const Korvalin&) = default;
    };
    struct Other {
        HandlerApp app;
        friend bool operator==(const Other&, const Other&) = default;
    };
    // None: no application found, or Korvalin opens one scheme and nothing the other.
    using Status = std::variant<None, Korvalin, Other>;

    explicit DefaultBrowser(AppLookup& apps, Logger logger = Logger());

    // Emitted when the status or `isMakingDefault` really changed.
    sigc::signal<void()> changed;

    const Status& status() const { return status_; }
    bool isMakingDefault() const { return isMakingDefault_; }
    // Why the last switch failed, in the desktop's words; none after one that worked.
    const std::optional<std::string>& failure() const { return failure_; }

    // Reads again which applications open "https" and "http" addresses.
    void refresh();
    // Makes Korvalin the default for "http", then "https", stopping at the
    // first failure (logged and kept as `failure`), then refreshes. Ignored
    // while one runs.
    void makeDefault();

private:
    static bool isKorvalin(const HandlerApp& app);
    void setStatus(Status status);
    void setMakingDefault(bool making);

    AppLookup& apps_;
    Logger logger_;
    Status status_ = None{};
    bool isMakingDefault_ = false;
    std::optional<std::string> failure_;
};

}  // namespace korvalin
