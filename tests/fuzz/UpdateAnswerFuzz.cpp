/*
 * Reads the input as the store's answer to an update check for one fixed extension ID, and checks
 * the package address of any offer made.
 */
#include "extensions/ChromeWebStore.h"
#include "fuzz/FuzzTargets.h"

namespace korvalin::fuzz {

void updateAnswer(Input input) {
    constexpr std::string_view id = "abcdefghijklmnopabcdefghijklmnop";
    auto offer = ChromeWebStore::update(input, id);
    if (!offer) return;
    require(ChromeWebStore::isPackageURLAllowed(offer->url), "packages come over https");
    require(URL::parse(offer->url.absoluteString()) == offer->url, "the package address reads back");
    (void)ChromeWebStore::isVersion(offer->version, "1.0");
}

}  // namespace korvalin::fuzz
