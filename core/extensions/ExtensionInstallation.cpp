/*
 * Derives permission warnings, and from them and isUpdate() whether confirmation is needed.
 */
#include "extensions/ExtensionInstallation.h"

namespace korvalin {

std::vector<std::string> ExtensionInstallation::warnings() const {
    return Extension::Permission::warnings(added);
}

bool ExtensionInstallation::needsConfirmation() const {
    return !isUpdate() || !warnings().empty();
}

}  // namespace korvalin
