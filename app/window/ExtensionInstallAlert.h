#pragma once

#include "common/AlertText.h"
#include "extensions/ExtensionInstallation.h"

namespace korvalin {

// The sheet that asks before an extension is added or updated: the verb
// first, then "Cancel"; the warnings of what it gains, one line each.
AlertText extensionInstallAlert(const ExtensionInstallation& installation);

// The alert of a folder or zip that could not be loaded.
AlertText extensionLoadFailedAlert(const std::string& error);

// The alert of a store link whose extension could not be added.
AlertText extensionAddFailedAlert(const std::string& error);

}  // namespace korvalin
