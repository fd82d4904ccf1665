#include "window/PagePrintDialog.h"

#include <gtk/gtkunixprint.h>

#include "common/GObjectRef.h"

namespace korvalin {

namespace {

// What a dialog's answer needs; freed with the answer's handler.
struct PrintRequest {
    GObjectRef<WebKitWebView> page;
};

void print(WebKitWebView* page, GtkPrintUnixDialog* dialog) {
    GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(dialog);
    if (!printer) return;
    auto settings = GObjectRef<GtkPrintSettings>::adopt(gtk_print_unix_dialog_get_settings(dialog));
    gtk_print_settings_set_printer(settings.get(), gtk_printer_get_name(printer));
    auto* operation = webkit_print_operation_new(page);
    webkit_print_operation_set_print_settings(operation, settings.get());
    webkit_print_operation_set_page_setup(operation, gtk_print_unix_dialog_get_page_setup(dialog));
    // The operation lives until the job has been handed over.
    g_signal_connect(operation, "finished",
                     G_CALLBACK(+[](WebKitPrintOperation* done, gpointer) { g_object_unref(done); }), nullptr);
    webkit_print_operation_print(operation);
}

void answered(GtkDialog* dialog, int response, gpointer data) {
    auto* request = static_cast<PrintRequest*>(data);
    if (response == GTK_RESPONSE_OK) print(request->page.get(), GTK_PRINT_UNIX_DIALOG(dialog));
    // Later, and only by us: the engine's own dialog destroyed a window that
    // Escape had destroyed already.
    gtk_widget_set_visible(GTK_WIDGET(dialog), false);
    // The printer lists may keep the dialog past its window: let go of the
    // window now, while both are there.
    gtk_window_set_transient_for(GTK_WINDOW(dialog), nullptr);
    g_idle_add_once(
        [](gpointer window) {
            gtk_window_destroy(GTK_WINDOW(window));
            g_object_unref(window);
        },
        g_object_ref(dialog));
    g_signal_handlers_disconnect_by_func(dialog, reinterpret_cast<gpointer>(answered), data);
}

}  // namespace

void presentPagePrintDialog(WebKitWebView* page, GtkWindow* parent) {
    GtkWidget* dialog = gtk_print_unix_dialog_new(nullptr, parent);
    gtk_window_set_modal(GTK_WINDOW(dialog), true);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), true);
    // Closing only hides it, so that it is still there when its answer is handled.
    gtk_window_set_hide_on_close(GTK_WINDOW(dialog), true);
    gtk_print_unix_dialog_set_embed_page_setup(GTK_PRINT_UNIX_DIALOG(dialog), true);
    gtk_print_unix_dialog_set_manual_capabilities(
        GTK_PRINT_UNIX_DIALOG(dialog),
        GtkPrintCapabilities(GTK_PRINT_CAPABILITY_PAGE_SET | GTK_PRINT_CAPABILITY_COPIES |
                             GTK_PRINT_CAPABILITY_COLLATE | GTK_PRINT_CAPABILITY_REVERSE | GTK_PRINT_CAPABILITY_SCALE |
                             GTK_PRINT_CAPABILITY_GENERATE_PDF | GTK_PRINT_CAPABILITY_GENERATE_PS |
                             GTK_PRINT_CAPABILITY_NUMBER_UP | GTK_PRINT_CAPABILITY_NUMBER_UP_LAYOUT));
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(answered), new PrintRequest{GObjectRef<WebKitWebView>::retain(page)},
        [](gpointer data, GClosure*) { delete static_cast<PrintRequest*>(data); }, GConnectFlags{});
    gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace korvalin
