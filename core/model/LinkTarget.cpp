/*
 * Turns the flags of one click into a single place for the link to open.
 */
#include "model/LinkTarget.h"

namespace korvalin {

LinkTarget linkTarget(const LinkTargetFlags& flags) {
    if (flags.optionCommandClick) return LinkTarget::backgroundTabWithReminder;
    if (flags.commandClick) return LinkTarget::backgroundTab;
    if (flags.opensNewWindow) {
        // requestsWindowSize counts only here, so a size without a new window still gives sameTab.
        return flags.requestsWindowSize ? LinkTarget::popup : LinkTarget::foregroundTab;
    }
    return LinkTarget::sameTab;
}

}  // namespace korvalin
