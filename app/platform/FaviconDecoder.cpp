#include "platform/FaviconDecoder.h"

#include <algorithm>
#include <string_view>

#include "common/SignalConnection.h"

namespace korvalin {

namespace {

// Small writes, so the picture's size is known after its header and nothing
// more is decoded once it is refused.
constexpr gsize chunkBytes = 4096;

// The kinds of picture sites use for icons; the toolkit's other decoders
// (TIFF, TGA, XPM, ...) are no business of a page.
bool isIconFormat(GdkPixbufLoader* loader) {
    GdkPixbufFormat* format = gdk_pixbuf_loader_get_format(loader);
    if (!format) return false;
    char* name = gdk_pixbuf_format_get_name(format);
    std::string_view kind = name ? name : "";
    bool known = kind == "png" || kind == "jpeg" || kind == "gif" || kind == "ico" || kind == "svg" ||
                 kind == "bmp" || kind == "webp";
    g_free(name);
    return known;
}

struct Decoding {
    bool refused = false;
};

void sizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
    if (width > 0 && height > 0 && width <= faviconMaximumSide && height <= faviconMaximumSide &&
        isIconFormat(loader))
        return;
    static_cast<Decoding*>(data)->refused = true;
    // A size of zero makes the decoders stop before they allocate the picture.
    gdk_pixbuf_loader_set_size(loader, 0, 0);
}

GObjectRef<GdkPixbuf> scaledToKeep(GdkPixbuf* picture) {
    int width = gdk_pixbuf_get_width(picture);
    int height = gdk_pixbuf_get_height(picture);
    int longest = std::max(width, height);
    if (longest <= faviconKeptSide) return GObjectRef<GdkPixbuf>::adopt(gdk_pixbuf_copy(picture));
    int keptWidth = std::max(1, width * faviconKeptSide / longest);
    int keptHeight = std::max(1, height * faviconKeptSide / longest);
    return GObjectRef<GdkPixbuf>::adopt(gdk_pixbuf_scale_simple(picture, keptWidth, keptHeight, GDK_INTERP_BILINEAR));
}

}  // namespace

GObjectRef<GdkPixbuf> decodeFavicon(GBytes* bytes) {
    gsize size = 0;
    const auto* data = static_cast<const guchar*>(g_bytes_get_data(bytes, &size));
    if (!data || size == 0) return {};
    auto loader = GObjectRef<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new());
    Decoding decoding;
    SignalConnection sized(loader.get(),
                           g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(sizePrepared), &decoding));

    bool complete = true;
    bool failed = false;
    for (gsize offset = 0; offset < size && !decoding.refused; offset += chunkBytes) {
        GError* error = nullptr;
        if (!gdk_pixbuf_loader_write(loader.get(), data + offset, std::min(chunkBytes, size - offset), &error)) {
            g_clear_error(&error);
            failed = true;
            break;
        }
        // An animation's first frame is the icon; its further frames could
        // take any amount of memory.
        GdkPixbufAnimation* animation = gdk_pixbuf_loader_get_animation(loader.get());
        if (animation && !gdk_pixbuf_animation_is_static_image(animation)) {
            complete = false;
            break;
        }
    }
    GError* error = nullptr;
    bool closed = gdk_pixbuf_loader_close(loader.get(), &error);
    g_clear_error(&error);
    if (decoding.refused || failed || (complete && !closed)) return {};
    GdkPixbuf* picture = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (!picture) return {};
    return scaledToKeep(picture);
}

}  // namespace korvalin
