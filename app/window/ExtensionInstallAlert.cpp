/*
 * Builds the texts of the extension alerts as plain data, without showing anything; the install
 * question varies with whether it is an update.
 */
#include "window/ExtensionInstallAlert.h"

namespace korvalin {

AlertText extensionInstallAlert(const ExtensionInstallation& installation) {
    const bool update = installation.isUpdate();
    AlertText alert;
    alert.message = std::string(update ? "Update" : "Add") + " \u201c" + installation.name + "\u201d?";
    std::vector<std::string> warnings = installation.warnings();
    // Without warnings the informative text stays empty, so no lead-in line stands alone.
    if (!warnings.empty()) {
        alert.informativeText = update ? "The new version can also:" : "It can:";
        for (const std::string& warning : warnings) alert.informativeText += "\n\u2022 " + warning;
    }
    // The consenting button has to stay first: callers take index 0 as yes.
    alert.buttons = {update ? "Update" : "Add", "Cancel"};
    return alert;
}

AlertText extensionLoadFailedAlert(const std::string& error) {
    return AlertText{"The Extension can't be loaded", error, {"OK"}};
}

AlertText extensionAddFailedAlert(const std::string& error) {
    return AlertText{"The Extension can't be added", error, {"OK"}};
}

}  // namespace korvalin
