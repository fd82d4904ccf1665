#include "shell/BrowserApplication.h"

#include <gtkmm.h>

#include <iostream>
#include <utility>

#include "base/FileURL.h"
#include "platform/UserDefaults.h"
#include "shell/AppDelegate.h"
#include "shell/DesktopStyle.h"
#include "shell/MainMenu.h"
#include "shell/MainStoreOpening.h"
#include "shell/MainWindowFactory.h"
#include "shell/ModalAlert.h"
#include "shell/UpdateFeed.h"
#include "shell/WebCryptoKeychainNotice.h"
#include "sidebar/FaviconLoader.h"

namespace korvalin {

namespace {

std::vector<URL> urlsOf(const Gio::Application::type_vec_files& files) {
    std::vector<URL> urls;
    for (const auto& file : files) {
        if (auto url = URL::parse(file->get_uri())) urls.push_back(*url);
    }
    return urls;
}

}  // namespace

BrowserApplication::BrowserApplication(AppPaths paths, bool nonUnique)
    : paths_(std::move(paths)),
      application_(Gtk::Application::create(
          AppPaths::applicationID,
          Gio::Application::Flags::HANDLES_OPEN |
              (nonUnique ? Gio::Application::Flags::NON_UNIQUE : Gio::Application::Flags::NONE))) {
    // Before any window, the start-up alert included, so all of them have the desktop's look.
    adoptDesktopStyle();
}

BrowserApplication::~BrowserApplication() = default;

int BrowserApplication::run(int argc, char** argv) {
    try {
        application_->register_application();
    } catch (const Glib::Error& error) {
        std::cerr << "korvalin: " << error.what() << '\n';
        return 1;
    }
    // Another start is running: it gets our links (or an activation) over the bus.
    if (application_->is_remote()) return application_->run(argc, argv);
    connectEvents();

    // The last line of defence: an exception out of a handler would otherwise end
    // the program inside GTK's main loop. The UI keeps its last good state.
    Glib::add_exception_handler([] {
        try {
            throw;
        } catch (const std::exception& error) {
            Logger().error("Application", std::string("An action failed: ") + error.what());
        } catch (...) {
            Logger().error("Application", "An action failed with an unknown exception");
        }
    });
    MainStoreOpening opening = MainStoreOpening::open(paths_.appDatabase(), systemClock());
    if (opening.failure) {
        runModalAlert(*opening.failure);
        return MainStoreOpening::failureExitStatus;
    }
    Gtk::Window::set_default_icon_name(AppPaths::applicationID);
    defaults_ = std::make_unique<UserDefaults>(paths_.preferences());
    AppEnvironment& environment = *this;
    delegate_ = std::make_unique<AppDelegate>(std::move(opening.browser), *defaults_, fileURL(paths_.downloadsFolder),
                                              environment);
    installMenuCommands();
    int status = application_->run(argc, argv);
    // What pages changed in the last second is written before the program ends.
    delegate_->browser().flushPageWrites();
    return status;
}

void BrowserApplication::connectEvents() {
    application_->signal_activate().connect([this] {
        if (!delegate_) return;
        if (earlyLinks_.empty()) return delegate_->didActivate();
        delegate_->didOpen(std::exchange(earlyLinks_, {}));
    });
    application_->signal_open().connect([this](const Gio::Application::type_vec_files& files, const Glib::ustring&) {
        std::vector<URL> urls = urlsOf(files);
        if (!delegate_) {
            earlyLinks_.insert(earlyLinks_.end(), urls.begin(), urls.end());
            return;
        }
        urls.insert(urls.begin(), earlyLinks_.begin(), earlyLinks_.end());
        earlyLinks_.clear();
        delegate_->didOpen(urls);
    });
}

void BrowserApplication::installMenuCommands() {
    // Once for the application, so every window gets the same keys.
    MainMenu::setAccelerators(*application_, UpdateFeed::isSet());
    application_->add_action("quit", [this] { application_->quit(); });
}

void BrowserApplication::explainKeychainIfNeeded() {
    WebCryptoKeychainNotice::explainIfNeeded(keychain_,
                                             [](const AlertText& alert) { return runModalAlert(alert) == 0; });
}

std::unique_ptr<MainWindow> BrowserApplication::makeMainWindow(Browser& browser, DownloadManager& downloadManager) {
    if (!favicons_) favicons_ = std::make_shared<FaviconLoader>();
    return korvalin::makeMainWindow(*application_, browser, downloadManager, paths_, favicons_, defaults_.get());
}

void BrowserApplication::activate() {
    // Presenting the active window is how a GTK application comes to the front.
    if (Gtk::Window* window = application_->get_active_window()) window->present();
}

sigc::connection BrowserApplication::watchLowMemory(std::function<void()> warning) {
    if (!lowMemory_) lowMemory_ = std::make_unique<LowMemoryWarnings>();
    return lowMemory_->warned.connect(std::move(warning));
}

sigc::connection BrowserApplication::scheduleRepeating(double seconds, std::function<void()> tick) {
    return Glib::signal_timeout().connect(
        [tick = std::move(tick)] {
            tick();
            return true;
        },
        static_cast<unsigned>(seconds * 1000));
}

}  // namespace korvalin
