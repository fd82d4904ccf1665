/*
 * Feeds decodeFavicon with pictures made on the spot and with broken data, and checks which are
 * kept, at what size, and which give no icon. encoded() makes the input for both tests.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/FaviconDecoder.h"

namespace korvalin {
namespace {

// A picture of one colour in the given format: it compresses to almost
// nothing, however large it is.
GBytes* encoded(int width, int height, const char* format) {
    GdkPixbuf* picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    gdk_pixbuf_fill(picture, 0x3366ccff);
    gchar* buffer = nullptr;
    gsize size = 0;
    EXPECT_TRUE(gdk_pixbuf_save_to_buffer(picture, &buffer, &size, format, nullptr, nullptr));
    g_object_unref(picture);
    // The bytes take over the buffer and free it with their last reference, which the caller has
    // to release.
    return g_bytes_new_take(buffer, size);
}

struct Size {
    int width;
    int height;
};

TEST(FaviconDecoderTest, KeepsASmallCopyOfIconsAndRefusesPicturesTooLargeToDecode) {
    struct Case {
        const char* name;
        Size picture;
        const char* format;
        std::optional<Size> kept;
    } cases[] = {
        {"small icon kept as it is", {16, 16}, "png", Size{16, 16}},
        {"large icon scaled to fit, aspect kept", {1024, 512}, "png", Size{32, 16}},
        {"tall icon", {64, 256}, "jpeg", Size{8, 32}},
        {"just over the side limit", {1025, 8}, "png", std::nullopt},
        {"a picture bomb: small on the wire, 64 MB decoded", {4000, 4000}, "png", std::nullopt},
        {"a kind sites do not use for icons", {16, 16}, "tiff", std::nullopt},
    };
    // Kept icons fit in 32 by 32: 1024x512 shrinks by 32 to 32x16, and 64x256 by 8 to 8x32. A side
    // of 1024 is still accepted but 1025 is not, even at a height of 8.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GBytes* bytes = encoded(c.picture.width, c.picture.height, c.format);
        GObjectRef<GdkPixbuf> icon = decodeFavicon(bytes);
        // Released before the icon is looked at, so the icon can't depend on the caller's
        // reference to the input.
        g_bytes_unref(bytes);
        if (!c.kept) {
            EXPECT_FALSE(icon);
            continue;
        }
        ASSERT_TRUE(icon);
        EXPECT_EQ(gdk_pixbuf_get_width(icon.get()), c.kept->width);
        EXPECT_EQ(gdk_pixbuf_get_height(icon.get()), c.kept->height);
    }
}

TEST(FaviconDecoderTest, RefusesWhatIsNoWholeImage) {
    // An empty body and a web page served in place of an icon.
    for (std::string body : {std::string(), std::string("<html>not an icon</html>")}) {
        GBytes* bytes = g_bytes_new(body.data(), body.size());
        EXPECT_FALSE(decodeFavicon(bytes)) << body;
        g_bytes_unref(bytes);
    }
    // A PNG cut off at the start of its pixels: its header alone says it is an image.
    GBytes* whole = encoded(200, 200, "png");
    gsize size = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(whole, &size));
    // A PNG signature takes 8 bytes and its header chunk 25, so 45 bytes hold both, with the
    // picture's size readable but no whole picture behind it.
    ASSERT_GT(size, 45u);
    // This copies the data, so cut and whole can be released independently.
    GBytes* cut = g_bytes_new(data, 45);
    EXPECT_FALSE(decodeFavicon(cut));
    g_bytes_unref(cut);
    g_bytes_unref(whole);
}

}  // namespace
}  // namespace korvalin
