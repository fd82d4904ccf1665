/*
 * Ties each kind of store failure to one message: the two factories are the public way to make a
 * failure, and the private constructor picks the text from the kind.
 */
#pragma once

#include "base/Error.h"

namespace korvalin {

// Why an extension could not be had from the Chrome Web Store.
class ChromeWebStoreFailure : public Error {
public:
    enum class Kind { notInStore, damaged };

    static ChromeWebStoreFailure notInStore() { return ChromeWebStoreFailure(Kind::notInStore); }
    static ChromeWebStoreFailure damaged() { return ChromeWebStoreFailure(Kind::damaged); }

    Kind kind() const { return kind_; }
    // Comparing the kind is enough, because the message follows from it.
    friend bool operator==(const ChromeWebStoreFailure& a, const ChromeWebStoreFailure& b) {
        return a.kind_ == b.kind_;
    }

private:
    explicit ChromeWebStoreFailure(Kind kind)
        : Error(kind == Kind::notInStore ? "The Chrome Web Store has no Extension at that link."
                                         : "The Extension downloaded from the Chrome Web Store is damaged."),
          kind_(kind) {}

    Kind kind_;
};

}  // namespace korvalin
