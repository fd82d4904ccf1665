#pragma once

namespace korvalin {

// Loads the desktop's stylesheet with its named colours (`@window_bg_color`,
// `@accent_bg_color`, ...) for every window, and follows the desktop's light
// or dark preference from then on. Needs GTK initialised; calling it again
// changes nothing.
void adoptDesktopStyle();

}  // namespace korvalin
