#pragma once

#include "base/URL.h"

namespace korvalin {

// Shows a file selected in the desktop's file manager; where none answers
// that request, opens the folder that holds it. Returns at once.
void showInFolder(const URL& fileURL);

}  // namespace korvalin
