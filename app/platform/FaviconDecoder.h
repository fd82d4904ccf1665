#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "common/GObjectRef.h"

namespace korvalin {

// The largest side an icon may declare: a larger picture is refused before
// any of it is decoded, however few bytes it took to send.
constexpr int faviconMaximumSide = 1024;
// What is kept of an icon: 16 points at scale 2.
constexpr int faviconKeptSide = 32;

// The icon in `bytes`, scaled down to fit `faviconKeptSide` (aspect kept);
// null when it is no image of a known kind or declares a side above the
// maximum. Decodes on the calling thread: meant for a worker thread.
GObjectRef<GdkPixbuf> decodeFavicon(GBytes* bytes);

}  // namespace korvalin
