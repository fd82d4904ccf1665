#pragma once

#include <sigc++/signal.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "platform/HttpFetcher.h"
#include "platform/UpdateOffer.h"

namespace korvalin {

// Reads the update feed over https and says whether it offers a version newer
// than the running one. It only tells: it never downloads or runs anything.
class Updater {
public:
    struct UpToDate {};
    struct Failed {
        std::string reason;
    };
    using Result = std::variant<UpdateOffer, UpToDate, Failed>;
    using Done = std::function<void(const Result&)>;

    static constexpr unsigned timeoutSeconds = 30;
    static constexpr std::size_t maximumFeedBytes = 64 * 1024;

    Updater(std::string feed, std::string runningVersion);
    ~Updater();
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    // One check at a time: ignored while one runs. `done` runs on the main
    // loop, and not at all once the updater is gone.
    void check(Done done);
    bool isChecking() const { return checking_; }
    // Emitted when a check starts or ends.
    sigc::signal<void()> checkingChanged;

    // What a feed's text means for the running version.
    static Result resultOf(std::string_view feed, const std::string& runningVersion);

private:
    Result resultOf(const HttpFetcher::Answer& answer) const;
    void finish(const Result& result);

    std::string feed_;
    std::string runningVersion_;
    HttpFetcher fetcher_{{.timeoutSeconds = timeoutSeconds, .readFailedAnswers = false}};
    bool checking_ = false;
    Done done_;
};

}  // namespace korvalin
