#include "extensionviews/ExtensionPermissionPrompt.h"

#include "store/Browser.h"

namespace korvalin {

namespace {
constexpr int width = 300;

constexpr const char* css = R"(
.extension-permission-prompt { padding: 14px; }
.extension-permission-prompt.over-page {
    background-color: @popover_bg_color;
    border-radius: 10px;
    box-shadow: 0 0 8px rgba(0, 0, 0, 0.33);
    margin: 8px;
}
)";

// Wraps within the prompt's width and is never cut.
void setUpLine(Gtk::Label& label) {
    label.set_xalign(0);
    label.set_halign(Gtk::Align::START);
    label.set_wrap(true);
    label.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    // Without a cap a wrapping label asks for its whole text's width; with
    // the cap it still wraps in the width the prompt gives it.
    label.set_max_width_chars(36);
    label.set_hexpand(true);
}
}  // namespace

ExtensionPermissionPrompt::ExtensionPermissionPrompt(const std::optional<std::string>& name,
                                                     ExtensionPermissionRequest request,
                                                     std::function<void(bool)> answer)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 12), request_(std::move(request)), answer_(std::move(answer)) {
    add_css_class("extension-permission-prompt");
    style_ = Gtk::CssProvider::create();
    style_->load_from_data(css);
    get_style_context()->add_provider(style_, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    set_size_request(width, -1);
    set_halign(Gtk::Align::CENTER);
    set_valign(Gtk::Align::CENTER);

    title_.set_markup(titleMarkup(name));
    setUpLine(title_);
    append(title_);

    for (const std::string& text : lines(request_.permissions)) {
        auto line = Gtk::make_managed<Gtk::Label>(text);
        setUpLine(*line);
        lines_.append(*line);
    }
    // With no warning lines the title and buttons keep their own spacing.
    lines_.set_visible(lines_.get_first_child() != nullptr);
    append(lines_);

    auto space = Gtk::make_managed<Gtk::Box>();
    space->set_hexpand(true);
    buttons_.append(*space);
    buttons_.append(dontAllow_);
    buttons_.append(allow_);
    allow_.add_css_class("suggested-action");
    allow_.set_receives_default(true);
    append(buttons_);

    // Copies: answering may finish the request and with it destroy this prompt.
    dontAllow_.signal_clicked().connect([this] {
        auto answer = answer_;
        if (answer) answer(false);
    });
    allow_.signal_clicked().connect([this] {
        auto answer = answer_;
        if (answer) answer(true);
    });
    signal_map().connect([this] { makeDefault(); });
}

void ExtensionPermissionPrompt::setOverPage(bool overPage) {
    if (overPage) {
        add_css_class("over-page");
    } else {
        remove_css_class("over-page");
    }
}

// Return chooses "Allow" in whatever popover or window shows the prompt.
void ExtensionPermissionPrompt::makeDefault() {
    GtkWidget* native = GTK_WIDGET(gtk_widget_get_native(GTK_WIDGET(gobj())));
    if (GTK_IS_POPOVER(native)) {
        gtk_popover_set_default_widget(GTK_POPOVER(native), GTK_WIDGET(allow_.gobj()));
    } else if (GTK_IS_WINDOW(native)) {
        gtk_window_set_default_widget(GTK_WINDOW(native), GTK_WIDGET(allow_.gobj()));
    }
    allow_.grab_focus();
}

std::string ExtensionPermissionPrompt::titleMarkup(const std::optional<std::string>& name) {
    gchar* escaped = g_markup_escape_text(name.value_or("An Extension").c_str(), -1);
    std::string markup = std::string("<b>") + escaped + "</b> wants to:";
    g_free(escaped);
    return markup;
}

std::vector<std::string> ExtensionPermissionPrompt::lines(const std::set<Extension::Permission>& permissions) {
    std::vector<std::string> result;
    for (const std::string& warning : Extension::Permission::warnings(permissions)) result.push_back("\u2022 " + warning);
    return result;
}

void ExtensionPermissionPrompt::record(Browser& browser, WebExtensions& extensions,
                                       const ExtensionPermissionRequest& given, bool allow) {
    // A copy: finishing removes the request from the queue it may live in.
    const ExtensionPermissionRequest request = given;
    if (allow) {
        browser.allowPermissions(request.permissions, request.extensionID);
    } else {
        browser.refusePermissions(request.permissions, request.extensionID);
    }
    extensions.finish(request);
}

}  // namespace korvalin
