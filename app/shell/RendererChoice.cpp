#include "shell/RendererChoice.h"

#include "common/GObjectRef.h"

#include <epoxy/gl.h>
#include <gtk/gtk.h>

#include <string>

namespace korvalin {

namespace {

// The name of the renderer GTK's GL contexts get on this display, when it has any.
std::optional<std::string> glRendererName() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return std::nullopt;
    GError* error = nullptr;
    // The display's context is the one GTK's GL renderer shares: preparing it costs nothing twice.
    if (!gdk_display_prepare_gl(display, &error)) {
        g_clear_error(&error);
        return std::nullopt;
    }
    auto context = GObjectRef<GdkGLContext>::adopt(gdk_display_create_gl_context(display, &error));
    if (!context) {
        g_clear_error(&error);
        return std::nullopt;
    }
    std::optional<std::string> name;
    if (gdk_gl_context_realize(context.get(), &error)) {
        gdk_gl_context_make_current(context.get());
        if (const auto* text = reinterpret_cast<const char*>(glGetString(GL_RENDERER))) name = text;
        gdk_gl_context_clear_current();
    }
    g_clear_error(&error);
    return name;
}

}  // namespace

bool isSoftwareGLRenderer(std::string_view renderer) {
    for (std::string_view software : {"llvmpipe", "softpipe", "swrast", "SWR"})
        if (renderer.find(software) != std::string_view::npos) return true;
    return false;
}

void preferCairoOverSoftwareGL() {
    if (g_getenv("GSK_RENDERER")) return;
    std::optional<std::string> renderer = glRendererName();
    // GTK reads the variable once, when it makes its first window's renderer.
    if (renderer && isSoftwareGLRenderer(*renderer)) g_setenv("GSK_RENDERER", "cairo", FALSE);
}

}  // namespace korvalin
