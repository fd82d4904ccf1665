/*
 * Runs one feed check at a time, from the fetch through the verdict to the caller's callback.
 * Every accepted check that gets an answer, or can't begin, ends in finish(), which resets the
 * state before it reports.
 */
#include "platform/Updater.h"

namespace korvalin {

Updater::Updater(std::string feed, std::string runningVersion)
    : feed_(std::move(feed)), runningVersion_(std::move(runningVersion)) {}

Updater::~Updater() = default;

Updater::Result Updater::resultOf(std::string_view feed, const std::string& runningVersion) {
    std::optional<UpdateOffer> offer = UpdateOffer::parse(feed);
    if (!offer) return Failed{"The update feed can't be read."};
    if (!UpdateOffer::isNewer(offer->version, runningVersion)) return UpToDate{};
    return *offer;
}

void Updater::check(Done done) {
    if (checking_) return;
    checking_ = true;
    done_ = std::move(done);
    checkingChanged.emit();
    // The feed decides what the user is offered: it is read over https only.
    if (!g_str_has_prefix(feed_.c_str(), "https://") ||
        !fetcher_.get(feed_, maximumFeedBytes, [this](HttpFetcher::Answer answer) { finish(resultOf(answer)); }))
        return finish(Failed{"The update feed is not an https address."});
}

Updater::Result Updater::resultOf(const HttpFetcher::Answer& answer) const {
    using Outcome = HttpFetcher::Answer::Outcome;
    // A failed transfer is ruled out before the status is looked at, and a bad status is reported
    // even when the body was also too large.
    if (answer.outcome == Outcome::failed)
        return Failed{answer.error.empty() ? "The update feed can't be reached." : answer.error};
    if (!answer.successful())
        return Failed{"The update feed answered with status " + std::to_string(answer.status) + "."};
    if (answer.outcome == Outcome::tooLarge) return Failed{"The update feed is too large."};
    return resultOf(answer.body, runningVersion_);
}

void Updater::finish(const Result& result) {
    // The callback is taken out and checking_ cleared before it is called, so it may start another
    // check() without its new callback being lost.
    Done done = std::exchange(done_, nullptr);
    checking_ = false;
    checkingChanged.emit();
    if (done) done(result);
}

}  // namespace korvalin
