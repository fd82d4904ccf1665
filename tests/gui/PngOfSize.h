#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>

namespace korvalin::guitest {

// The bytes of a square PNG picture of one colour.
inline std::string pngOfSize(int side, guint32 rgba = 0x3366ccff) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, side, side);
    gdk_pixbuf_fill(pixbuf, rgba);
    gchar* bytes = nullptr;
    gsize length = 0;
    gdk_pixbuf_save_to_buffer(pixbuf, &bytes, &length, "png", nullptr, nullptr);
    std::string result(bytes, length);
    g_free(bytes);
    g_object_unref(pixbuf);
    return result;
}

}  // namespace korvalin::guitest
