/*
 * Keeps an extension's action values, global and per tab, and serves them to the toolbar and to
 * the extension. `handle` changes or reads the values in `state_`, and a successful change is
 * passed to the delegate through `changed`. The delegate gets a `WebKitAction`, one per tab id
 * plus one for no tab, which reads back through `resolved` and `icon`. Icon values hold only
 * names: pictures from image data live in `images_` and are dropped once no value uses them, while
 * package files are decoded on first use into `files_`. A click goes through `performAction`,
 * which opens the popup or sends an event.
 */
#include "extensions/engine/WebKitActions.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <set>

#include "extensions/ExtensionManifest.h"
#include "extensions/engine/ExtensionScheme.h"
#include "extensions/engine/TabRegistry.h"
#include "extensions/engine/TabsAPI.h"
#include "extensions/engine/WebKitContext.h"

namespace korvalin {

namespace {

using Json = nlohmann::json;

// Icons are drawn at toolbar sizes: larger pictures are refused before they are decoded.
constexpr int largestIconSide = 512;
// Applies to the file as stored, before any decoding; the side limit above covers small files that
// would unpack into large pictures.
constexpr std::size_t largestIconFile = 1024 * 1024;

const Json& argument(const Json& args, std::size_t index) {
    static const Json none;
    return index < args.size() ? args[index] : none;
}

// Array entries lose their fraction and are clamped, so [300, -5, 12.7, 255] becomes 255, 0, 12,
// 255. Channels parsed from a string run from 0 to 1 and are rounded: 0.5 gives 127.5 + 0.5, so
// 128. Anything else gives no colour, which the caller reports.
std::optional<ActionState::Color> color(const Json& value) {
    if (value.is_array() && value.size() == 4) {
        ActionState::Color result{};
        for (std::size_t i = 0; i < 4; ++i) {
            if (!value[i].is_number()) return std::nullopt;
            result[i] = std::clamp(value[i].get<int>(), 0, 255);
        }
        return result;
    }
    // CSS colours: names, #rgb, #rrggbb, rgb() and the like.
    if (!value.is_string()) return std::nullopt;
    GdkRGBA rgba;
    if (!gdk_rgba_parse(&rgba, value.get<std::string>().c_str())) return std::nullopt;
    auto channel = [](float part) { return std::clamp(static_cast<int>(part * 255.0f + 0.5f), 0, 255); };
    return ActionState::Color{channel(rgba.red), channel(rgba.green), channel(rgba.blue), channel(rgba.alpha)};
}

// A picture file decoded, unless its header says it is too large to draw as an icon.
GObjectRef<GdkTexture> decodedIcon(const std::string& bytes) {
    if (bytes.size() > largestIconFile) return {};
    auto loader = GObjectRef<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new());
    bool tooLarge = false;
    // The signal fires as soon as the header has told the size, in the middle of a write. The
    // handler cannot stop the loader itself, so it sets the flag that the loop below checks.
    g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(+[](GdkPixbufLoader* l, int width, int height, gpointer data) {
                         if (width > largestIconSide || height > largestIconSide) {
                             *static_cast<bool*>(data) = true;
                             // Decoding stops at the next chunk; draw nothing meanwhile.
                             gdk_pixbuf_loader_set_size(l, 1, 1);
                         }
                     }),
                     &tooLarge);
    // Feeding small pieces lets the loop stop soon after the header of an oversized picture. A
    // file of 10000 bytes goes in as 4096, 4096 and 1808.
    constexpr std::size_t chunk = 4096;
    bool ok = true;
    for (std::size_t at = 0; at < bytes.size() && ok && !tooLarge; at += chunk) {
        auto size = std::min(chunk, bytes.size() - at);
        ok = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes.data() + at), size, nullptr);
    }
    // The loader must be closed even after a failed write, so the close comes first in the
    // condition; `&& ok` then keeps the earlier failure.
    ok = gdk_pixbuf_loader_close(loader.get(), nullptr) && ok;
    GObjectRef<GdkTexture> texture;
    if (ok && !tooLarge) {
        // The pixbuf belongs to the loader and is not released here; only the new texture is
        // owned.
        if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get()))
            texture = GObjectRef<GdkTexture>::adopt(gdk_texture_new_for_pixbuf(pixbuf));
    }
    return texture;
}

}  // namespace

WebKitActions::WebKitActions(WebKitContext& context, ProfileServices& services,
                             const ExtensionManifest::Action& defaults)
    : context_(context), services_(services), state_(defaults) {}

// Reuses the one action per key, so a popup set on it is found again later. This object must
// already be held by a shared pointer, or `weak_from_this` is empty and the action would answer as
// if its owner were gone.
std::shared_ptr<WebKitAction> WebKitActions::actionFor(std::optional<int> tab) {
    auto& action = actions_[tab];
    if (!action) action = std::make_shared<WebKitAction>(weak_from_this(), tab);
    return action;
}

std::shared_ptr<WebKitAction> WebKitActions::action(const std::shared_ptr<engine::Tab>& tab) {
    return actionFor(tab ? std::optional<int>(services_.tabs->idOf(tab)) : std::nullopt);
}

// Creates the action if nobody asked for it yet, so the delegate has one to read the new values
// from.
void WebKitActions::changed(std::optional<int> tab) {
    if (!services_.delegate || !services_.controller) return;
    services_.delegate->didUpdateAction(*services_.controller, actionFor(tab), context_);
}

// Changes the global values: an extension titled "Notes" then shows "Notes (not running)". The
// display name stands in when the title is empty.
void WebKitActions::showNotRunning() {
    auto title = state_.resolved(std::nullopt).title;
    if (title.empty()) title = context_.extension().displayName().value_or("");
    auto& global = state_.values(std::nullopt);
    global.enabled = false;
    global.title = title + " (not running)";
    changed(std::nullopt);
}

// The popup is closed explicitly because others may still share the action after it leaves the
// map. The values go before the images are swept, or the tab's own icon would still count as used.
void WebKitActions::forgetTab(int tab) {
    state_.forgetTab(tab);
    if (auto found = actions_.find(tab); found != actions_.end()) {
        found->second->closePopup();
        actions_.erase(found);
    }
    dropUnusedImages();
}

void WebKitActions::closePopups() {
    for (auto& [tab, action] : actions_) action->closePopup();
}

// A disabled action does nothing at all. With no popup page set, the click becomes an
// `action.onClicked` event for the extension's pages and background, carrying the tab as this
// extension may see it. Otherwise a new view is made for the popup, replacing one still open on
// this action.
void WebKitActions::performAction(const std::shared_ptr<engine::Tab>& tab) {
    auto action = this->action(tab);
    auto values = state_.resolved(action->tab());
    if (!values.enabled) return;
    if (values.popup.empty()) {
        services_.bridge.emit(context_.uniqueID(), {"action.onClicked"}, "action.onClicked",
                              Json::array({TabsAPI(context_, services_).tabJSON(tab)}),
                              {Bridge::Kind::page, Bridge::Kind::background});
        return;
    }
    auto configuration = context_.configuration();
    // The network session and content manager can be given only while the view is constructed,
    // hence `g_object_new` with properties.
    auto view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", configuration.session.get(),
                                             "settings", configuration.settings.get(), "user-content-manager",
                                             configuration.userContent.get(), nullptr));
    // Comes first because the new view has only a floating reference: the action takes ownership
    // before the view is passed on and loaded.
    action->setPopupWebView(view);
    context_.adoptView(view);
    // "/popup.html" and "popup.html" both lead to the same address under the base.
    auto path = values.popup.starts_with("/") ? values.popup.substr(1) : values.popup;
    webkit_web_view_load_uri(view, (context_.baseURL() + path).c_str());
    if (services_.delegate && services_.controller)
        services_.delegate->presentActionPopup(*services_.controller, action, context_,
                                               [](const std::optional<std::string>&) {});
}

// Picks the source that best suits the size, then looks it up by name in the cache for its kind.
// The pointer is borrowed from that cache, so a caller who keeps it needs a reference of its own.
// Null means there is no icon or it could not be drawn.
GdkTexture* WebKitActions::icon(std::optional<int> tab, int size) {
    auto icon = state_.resolved(tab).icon;
    auto key = ActionState::bestSize(icon, size);
    if (!key) return nullptr;
    const auto& source = icon.sources.at(*key);
    if (icon.isImageData) {
        auto found = images_.find(source);
        return found == images_.end() ? nullptr : found->second.get();
    }
    auto found = files_.find(source);
    if (found == files_.end()) {
        GObjectRef<GdkTexture> texture;
        auto relative = ExtensionScheme::writtenPackagePath(source);
        if (relative) {
            if (auto bytes = ExtensionScheme::readPackageFile(context_.extension().root(), *relative))
                texture = decodedIcon(*bytes);
        }
        // A missing or broken file is remembered as such, so it is not read again each time.
        found = files_.emplace(source, texture).first;
    }
    return found->second.get();
}

// Turns base64 pixels, four bytes each, into a texture and hands back the name it is stored under.
// Returns an error text on failure and nothing on success. The caller must put the name into the
// action values before the next `dropUnusedImages`, or the texture goes.
std::optional<std::string> WebKitActions::addImage(const Json& image, std::string& name) {
    if (!image.is_object() || !image.value("width", Json()).is_number_integer() ||
        !image.value("height", Json()).is_number_integer() || !image.value("data", Json()).is_string())
        return "The image data is not valid.";
    int width = image["width"].get<int>(), height = image["height"].get<int>();
    if (width < 1 || height < 1 || width > largestIconSide || height > largestIconSide)
        return "The image data is not valid.";
    gsize length = 0;
    guchar* pixels = g_base64_decode(image["data"].get<std::string>().c_str(), &length);
    // The length must fit the size exactly, since the texture reads rows of width * 4 bytes: a 16
    // by 16 picture needs 1024. The limits above keep the product at 1048576 or less.
    if (length != static_cast<gsize>(width) * static_cast<gsize>(height) * 4) {
        g_free(pixels);
        return "The image data is not valid.";
    }
    // The pixels now belong to `bytes` and must not be freed separately. The texture holds its own
    // reference, so the one here is released afterwards.
    GBytes* bytes = g_bytes_new_take(pixels, length);
    name = "image" + std::to_string(nextImage_++);
    images_[name] = GObjectRef<GdkTexture>::adopt(
        gdk_memory_texture_new(width, height, GDK_MEMORY_R8G8B8A8, bytes, static_cast<gsize>(width) * 4));
    g_bytes_unref(bytes);
    return std::nullopt;
}

// Collects the new icon apart from the state and stores it only when every source is valid, so a
// failure leaves the old icon in place. Image data wins when a path is given too.
std::optional<std::string> WebKitActions::setIcon(const Json& details, std::optional<int> tab,
                                                  const Bridge::Call& call) {
    ActionState::Icon icon;
    auto sizes = [](const Json& value, auto add) -> std::optional<std::string> {
        // One source, or a map from size to source.
        bool single = value.is_string() || (value.is_object() && value.contains("width"));
        if (single) return add(0, value);
        if (!value.is_object() || value.empty()) return "The icon is not valid.";
        for (auto& [size, source] : value.items()) {
            auto pixels = ExtensionManifest::iconSize(size);
            if (!pixels) return "The icon is not valid.";
            if (auto error = add(*pixels, source)) return error;
        }
        return std::nullopt;
    };
    std::optional<std::string> error;
    if (details.contains("imageData") && !details["imageData"].is_null()) {
        icon.isImageData = true;
        error = sizes(details["imageData"], [&](int size, const Json& image) -> std::optional<std::string> {
            std::string name;
            if (auto failure = addImage(image, name)) return failure;
            icon.sources[size] = name;
            return std::nullopt;
        });
    } else if (details.contains("path") && !details["path"].is_null()) {
        error = sizes(details["path"], [&](int size, const Json& path) -> std::optional<std::string> {
            if (!path.is_string()) return "The icon is not valid.";
            auto text = path.get<std::string>();
            // Own addresses name package files too; other addresses none.
            if (text.starts_with(context_.baseURL())) {
                text = "/" + text.substr(context_.baseURL().size());
            } else if (text.find("://") != std::string::npos || text.starts_with("//")) {
                return "The icon is not valid.";
            }
            auto file = ExtensionScheme::resolvedPackagePath(text, callerPath(call));
            if (!file) return "The icon is not valid.";
            icon.sources[size] = *file;
            return std::nullopt;
        });
    } else {
        error = "Either path or imageData must be given.";
    }
    if (!error) state_.values(tab).icon = icon;
    // Runs on failure as well: if size 16 was added and size 32 then proved invalid, the texture
    // for 16 is in no value and is removed here. On success it clears the replaced icon's images,
    // unless another value uses them.
    dropUnusedImages();
    return error;
}

// The path that relative icon paths are resolved against, without query or fragment: the base
// address plus "ui/menu.html?x=1#top" gives "ui/menu.html". A service worker counts as its script
// from the manifest. A caller outside the extension's address gives an empty path.
std::string WebKitActions::callerPath(const Bridge::Call& call) const {
    const auto& background = context_.extension().manifest()->background;
    if (call.kind == Bridge::Kind::background && background &&
        background->kind == ExtensionManifest::Background::Kind::serviceWorker)
        return background->serviceWorker;
    const std::string& base = context_.baseURL();
    if (!call.url.starts_with(base)) return "";
    auto path = call.url.substr(base.size());
    // The page made for background scripts stands for one at the package's root, as in other browsers.
    if (("/" + path).starts_with(ExtensionScheme::generatedPrefix)) return "";
    return path.substr(0, path.find_first_of("?#"));
}

// Must run after the values have changed, as it keeps just the names they still mention. A texture
// borrowed through `icon` may be freed by this.
void WebKitActions::dropUnusedImages() {
    std::set<std::string> used;
    for (const auto& icon : state_.iconsInUse())
        if (icon.isImageData)
            for (const auto& [size, name] : icon.sources) used.insert(name);
    std::erase_if(images_, [&](const auto& entry) { return !used.count(entry.first); });
}

void WebKitActions::handle(const Bridge::Call& call, Bridge::Reply reply) {
    // What stands before the dot is not looked at, so the same method name under another prefix is
    // treated alike.
    auto dot = call.api.find('.');
    auto method = call.api.substr(dot + 1);
    const auto& first = argument(call.args, 0);
    const Json details = first.is_object() ? first : Json::object();

    // The tab a call names: `tabId` in its details, or its first argument for
    // enable, disable, show, hide and isEnabled.
    std::optional<int> tab;
    // The chosen value is a temporary copy, and binding it to the reference keeps it alive to the
    // end of the function.
    const Json& tabArgument = first.is_object() ? details.value("tabId", Json()) : first;
    if (!tabArgument.is_null()) {
        // The lookup goes through `TabsAPI::tab`, so a listed tab is accepted even if it had no id
        // before this call.
        if (!tabArgument.is_number_integer() || !TabsAPI(context_, services_).tab(tabArgument.get<int>())) {
            reply.reject("No tab with id: " + tabArgument.dump() + ".");
            return;
        }
        tab = tabArgument.get<int>();
    }
    // `values` is the entry for exactly this tab, or the global one, and is what the setters
    // write. `resolved` is what the getters answer from, taken before any change.
    auto& values = state_.values(tab);
    auto resolved = state_.resolved(tab);
    // A null for one tab falls back to the global value.
    auto setText = [&](std::optional<std::string>& field, const char* key) -> bool {
        // A missing key reads as null, so leaving the text out is the same as clearing it. Without
        // a tab there is nothing to fall back to, and null becomes an empty string.
        const Json& value = details.value(key, Json());
        if (value.is_null() && tab) {
            field.reset();
        } else if (value.is_string()) {
            field = value.get<std::string>();
        } else if (value.is_null()) {
            field = std::string();
        } else {
            reply.reject(std::string("The ") + key + " is not valid.");
            return false;
        }
        return true;
    };

    if (method == "setTitle" || method == "setBadgeText" || method == "setPopup") {
        auto key = method == "setTitle" ? "title" : method == "setBadgeText" ? "text" : "popup";
        auto& field = method == "setTitle" ? values.title : method == "setBadgeText" ? values.badgeText : values.popup;
        if (!setText(field, key)) return;
        // Popups are the extension's own pages, named by path or full address.
        if (method == "setPopup" && field && field->starts_with(context_.baseURL()))
            field = field->substr(context_.baseURL().size());
        // The extension's own base address has been cut off by now, so a remaining "://" marks an
        // address elsewhere.
        if (method == "setPopup" && field && field->find("://") != std::string::npos) {
            field.reset();
            reply.reject("The popup must be a page of the extension.");
            return;
        }
    } else if (method == "getTitle") {
        return reply.resolve(resolved.title);
    } else if (method == "getBadgeText") {
        return reply.resolve(resolved.badgeText);
    } else if (method == "getPopup") {
        // Always a full address, however the popup was written, except that having no popup gives
        // an empty string.
        return reply.resolve(resolved.popup.empty() ? std::string()
                                                    : context_.baseURL() + (resolved.popup.starts_with("/")
                                                                                ? resolved.popup.substr(1)
                                                                                : resolved.popup));
    } else if (method == "setBadgeBackgroundColor" || method == "setBadgeTextColor") {
        auto value = color(details.value("color", Json()));
        if (!value) return reply.reject("The color is not valid.");
        // Badges are drawn in one colour; the extension's choice is kept for reading back.
        (method == "setBadgeTextColor" ? values.badgeTextColor : values.badgeBackgroundColor) = value;
    } else if (method == "getBadgeBackgroundColor" || method == "getBadgeTextColor") {
        const auto& c = method == "getBadgeTextColor" ? resolved.badgeTextColor : resolved.badgeBackgroundColor;
        return reply.resolve(Json::array({c[0], c[1], c[2], c[3]}));
    } else if (method == "enable" || method == "show" || method == "disable" || method == "hide") {
        values.enabled = method == "enable" || method == "show";
    } else if (method == "isEnabled") {
        return reply.resolve(resolved.enabled);
    } else if (method == "setIcon") {
        if (auto error = setIcon(details, tab, call)) return reply.reject(*error);
    } else {
        return reply.reject(call.api + " is not available.");
    }
    // Only successful changes arrive here, because getters and failures have returned. The
    // delegate is therefore told of real updates and not of reads.
    reply.resolve(nullptr);
    changed(tab);
}

}  // namespace korvalin
