/*
 * Switches WebKit's back/forward gestures per view from two conditions: a suitable input device
 * exists and the view is mapped. Signals from the display and its seats keep the device answer in
 * canSwipe_, while map and unmap signals from each followed view switch that view alone. Views are
 * not remembered here, so after a device change the owner has to call apply() on each of its own
 * from the callback.
 */
#include "web/SwipeGestures.h"

namespace korvalin {

namespace {

void setSwipes(WebKitWebView* view, bool on) {
    // The switch is in the settings object, so views sharing one would be switched together; each
    // needs its own.
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    if (static_cast<bool>(webkit_settings_get_enable_back_forward_navigation_gestures(settings)) != on)
        webkit_settings_set_enable_back_forward_navigation_gestures(settings, on);
}

}  // namespace

SwipeGestures::SwipeGestures(std::function<void()> devicesChanged) : devicesChanged_(std::move(devicesChanged)) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return;
    auto seatAdded = +[](GdkDisplay*, GdkSeat* seat, gpointer self) {
        static_cast<SwipeGestures*>(self)->watch(seat);
        static_cast<SwipeGestures*>(self)->devicesChanged();
    };
    auto seatRemoved =
        +[](GdkDisplay*, GdkSeat*, gpointer self) { static_cast<SwipeGestures*>(self)->devicesChanged(); };
    // The handlers get `this` as a plain pointer, so the object must stay where it is while they
    // are connected.
    deviceHandlers_.emplace_back(display, g_signal_connect(display, "seat-added", G_CALLBACK(seatAdded), this));
    deviceHandlers_.emplace_back(display, g_signal_connect(display, "seat-removed", G_CALLBACK(seatRemoved), this));
    // Seats already present send no "seat-added", so they are watched here.
    GList* seats = gdk_display_list_seats(display);
    for (GList* seat = seats; seat; seat = seat->next) watch(GDK_SEAT(seat->data));
    g_list_free(seats);
    // Set directly rather than through devicesChanged(), so the callback does not run during
    // construction.
    canSwipe_ = deviceToSwipeWith();
}

SwipeGestures::~SwipeGestures() = default;

void SwipeGestures::watch(GdkSeat* seat) {
    auto changed = +[](GdkSeat*, GdkDevice*, gpointer self) { static_cast<SwipeGestures*>(self)->devicesChanged(); };
    deviceHandlers_.emplace_back(seat, g_signal_connect(seat, "device-added", G_CALLBACK(changed), this));
    deviceHandlers_.emplace_back(seat, g_signal_connect(seat, "device-removed", G_CALLBACK(changed), this));
}

bool SwipeGestures::deviceToSwipeWith() const {
    // Comes before the display check, so an assumed device counts even without a display.
    if (assumed_) return true;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return false;
    bool found = false;
    GList* seats = gdk_display_list_seats(display);
    for (GList* seat = seats; seat && !found; seat = seat->next) {
        GList* devices = gdk_seat_get_devices(GDK_SEAT(seat->data), GDK_SEAT_CAPABILITY_ALL_POINTING);
        for (GList* device = devices; device && !found; device = device->next) {
            GdkInputSource source = gdk_device_get_source(GDK_DEVICE(device->data));
            found = source == GDK_SOURCE_TOUCHPAD || source == GDK_SOURCE_TOUCHSCREEN;
        }
        // The list is ours to free, but the devices in it are not; the same holds for the seats.
        g_list_free(devices);
    }
    g_list_free(seats);
    return found;
}

void SwipeGestures::devicesChanged() {
    bool can = deviceToSwipeWith();
    // Only a change of the overall answer is passed on: plugging in a second touchpad leaves it
    // true, and the callback stays silent.
    if (can == canSwipe_) return;
    canSwipe_ = can;
    if (devicesChanged_) devicesChanged_();
}

void SwipeGestures::assumeSwipeDevice(bool present) {
    assumed_ = present;
    devicesChanged();
}

std::vector<SignalConnection> SwipeGestures::follow(WebKitWebView* view) {
    std::vector<SignalConnection> handlers;
    // Unmapped before it leaves its window, mapped once it is in one again.
    handlers.emplace_back(view, g_signal_connect(view, "map", G_CALLBACK(shown), this));
    handlers.emplace_back(view, g_signal_connect(view, "unmap", G_CALLBACK(hidden), this));
    // A view that is already mapped sends no "map" now, so its present state is applied at once.
    apply(view);
    return handlers;
}

void SwipeGestures::apply(WebKitWebView* view) {
    setSwipes(view, canSwipe_ && gtk_widget_get_mapped(GTK_WIDGET(view)));
}

void SwipeGestures::stop(WebKitWebView* view) {
    setSwipes(view, false);
}

void SwipeGestures::shown(GtkWidget* view, gpointer self) {
    // The signal already says that the view is mapped, so only the device answer is asked for.
    setSwipes(WEBKIT_WEB_VIEW(view), static_cast<SwipeGestures*>(self)->canSwipe_);
}

void SwipeGestures::hidden(GtkWidget* view, gpointer) {
    stop(WEBKIT_WEB_VIEW(view));
}

}  // namespace korvalin
