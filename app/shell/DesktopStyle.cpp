#include "shell/DesktopStyle.h"

#include <adwaita.h>

namespace korvalin {

void adoptDesktopStyle() {
    adw_init();
    // Light unless the desktop asks for dark, and switching when it does.
    adw_style_manager_set_color_scheme(adw_style_manager_get_default(), ADW_COLOR_SCHEME_DEFAULT);
}

}  // namespace korvalin
