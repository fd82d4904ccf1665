/*
 * Looks for an extension ID in the input as a store link, then compares its two lines as version
 * numbers.
 */
#include "extensions/ChromeWebStore.h"
#include "fuzz/FuzzTargets.h"

namespace korvalin::fuzz {

void storeLink(Input input) {
    auto all = text(input);
    if (auto id = ChromeWebStore::extensionID(all)) {
        require(ChromeWebStore::isExtensionID(*id), "links give store IDs");
        (void)ChromeWebStore::updateCheckURL(*id);
    }
    (void)ChromeWebStore::addTitle(all);
    auto [version, other] = halves(input);
    bool newer = ChromeWebStore::isVersion(version, other);
    // Two versions cannot each be newer than the other; equal ones pass, being newer in neither
    // direction.
    require(!(newer && ChromeWebStore::isVersion(other, version)), "version order is strict");
}

}  // namespace korvalin::fuzz
