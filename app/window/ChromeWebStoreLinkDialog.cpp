/*
 * Supplies the texts and the entry field for adding an extension by its store link. The field is
 * returned at once, and a clipboard read started with it may fill it in later.
 */
#include "window/ChromeWebStoreLinkDialog.h"

#include <memory>

#include "common/GObjectRef.h"

namespace korvalin {

AlertText chromeWebStoreLinkAlert() {
    return AlertText{"Add from Chrome Web Store",
                     "Paste the link to the Extension's page in the Chrome Web Store.",
                     {"Add", "Cancel"}};
}

std::string chromeWebStoreLinkPlaceholder(const ChromeWebStore::Endpoints& endpoints) {
    // Calling front() on an empty list is undefined, so without a detail host the host part stays
    // empty.
    const std::string host = endpoints.detailHosts.empty() ? std::string() : endpoints.detailHosts.front();
    return "https://" + host + "/detail/\u2026";
}

GtkWidget* makeChromeWebStoreLinkField(GdkClipboard* clipboard, const ChromeWebStore::Endpoints& endpoints) {
    GtkWidget* field = gtk_entry_new();
    gtk_entry_set_placeholder_text(GTK_ENTRY(field), chromeWebStoreLinkPlaceholder(endpoints).c_str());
    // Enter in the field triggers the default button of the dialog it is placed in.
    gtk_entry_set_activates_default(GTK_ENTRY(field), TRUE);
    gtk_widget_set_size_request(field, 300, -1);
    if (!clipboard) return field;

    // The clipboard answers later; the field may be gone by then.
    struct Read {
        // A reference of its own keeps the widget valid until the read ends, even if the dialog
        // has closed.
        GObjectRef<GtkWidget> field;
        ChromeWebStore::Endpoints endpoints;
    };
    gdk_clipboard_read_text_async(
        clipboard, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            // Takes ownership first, so each early return below also frees the request.
            std::unique_ptr<Read> read(static_cast<Read*>(data));
            char* text = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, nullptr);
            // Null means the clipboard held no readable text.
            if (!text) return;
            std::string pasted = text;
            g_free(text);
            GtkEditable* editable = GTK_EDITABLE(read->field.get());
            if (*gtk_editable_get_text(editable) != '\0') return;
            if (ChromeWebStore::extensionID(pasted, read->endpoints)) gtk_editable_set_text(editable, pasted.c_str());
        },
        new Read{GObjectRef<GtkWidget>::retain(field), endpoints});
    return field;
}

}  // namespace korvalin
