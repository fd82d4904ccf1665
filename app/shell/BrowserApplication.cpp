#include "shell/BrowserApplication.h"

#include <gtkmm.h>

#include <algorithm>
#include <iostream>
#include <utility>

#include "base/FileURL.h"
#include "common/AppResources.h"
#include "common/MainMenu.h"
#include "common/ModalAlert.h"
#include "platform/DesktopEntry.h"
#include "platform/FaviconLoader.h"
#include "platform/UserDefaults.h"
#include "shell/AppDelegate.h"
#include "shell/AppPanels.h"
#include "shell/CommandLineLinks.h"
#include "shell/DesktopMigrationHost.h"
#include "shell/DesktopStyle.h"
#include "shell/MainStoreOpening.h"
#include "shell/MainWindowFactory.h"
#include "shell/RenameMigration.h"
#include "shell/RendererChoice.h"
#include "shell/WebCryptoKeychainNotice.h"
#include "store/Browser.h"
#include "window/BrowserWindowController.h"
#include "window/UpdateFeed.h"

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
    // The links are read here, in the process they were given to, which knows
    // its working folder; a running instance gets them as addresses.
    std::error_code noFolder;
    for (int i = 1; i < argc; ++i)
        if (CommandLineLinks::isStandardInput(argv[i]))
            std::cerr << "korvalin: \"-\" (standard input) opens nothing: pages are not read from standard input\n";
    std::vector<std::string> arguments =
        CommandLineLinks::arguments({argv, argv + argc}, std::filesystem::current_path(noFolder));
    std::vector<char*> links;
    for (std::string& argument : arguments) links.push_back(argument.data());
    links.push_back(nullptr);
    argc = static_cast<int>(arguments.size());
    argv = links.data();
    try {
        application_->register_application();
    } catch (const Glib::Error& error) {
        std::cerr << "korvalin: " << error.what() << '\n';
        return 1;
    }
    // Another start is running: it gets our links (or an activation) over the bus.
    if (application_->is_remote()) return application_->run(argc, argv);
    // Before any window: GTK picks its renderer for the first one.
    preferCairoOverSoftwareGL();
    connectEvents();
    if (!migrateFormerData()) return 0;
    installDesktopEntry();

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
    panels_ = std::make_unique<AppPanels>(*application_, delegate_->browser(), delegate_->downloadManager().downloads(),
                                          *defaults_, [this](const UUID& id) { deleteProfile(id); });
    panels_->checkForUpdates(false);
    installNotificationClicks();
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

bool BrowserApplication::migrateFormerData() {
    // Only the program's own folders take over the former program's; a run
    // over folders of its own (tests, throw-away runs) leaves them alone.
    if (!(paths_.dataFolder == AppPaths::standard().dataFolder)) return true;
    RenameMigration::Folders folders{g_get_user_data_dir(), g_get_user_cache_dir(), g_get_user_config_dir()};
    DesktopMigrationHost host;
    return RenameMigration::run(folders, host, keychain_) == RenameMigration::Outcome::proceed;
}

void BrowserApplication::installDesktopEntry() {
    // Only the program's own run: tests and throw-away runs leave the desktop alone.
    if (!(paths_.dataFolder == AppPaths::standard().dataFolder)) return;
    std::error_code error;
    std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return;
    // Before anything looks the application up: the default-browser switch,
    // notifications and the location portal.
    if (auto failure = DesktopEntry::installIfMissing(
            std::string(AppPaths::applicationID) + ".desktop", DesktopEntry::Folders::standard(), executable,
            AppResources::text(AppResources::desktopEntry), AppResources::text(AppResources::icon)))
        Logger().error("Application", "Writing the desktop entry failed: " + *failure);
}

void BrowserApplication::deleteProfile(const UUID& id) {
    if (!delegate_) return;
    if (auto* window = dynamic_cast<BrowserWindowController*>(delegate_->windowController())) window->deleteProfile(id);
}

void BrowserApplication::installMenuCommands() {
    // Once for the application, so every window gets the same keys.
    MainMenu::setAccelerators(*application_, UpdateFeed::isSet());
    application_->add_action("quit", [this] { application_->quit(); });
    application_->add_action("new-private-window", [this] { delegate_->openPrivateWindow(); });
    // The page's link menu opens its link in a new Private Window.
    application_->add_action_with_parameter(
        "open-private-window", Glib::VARIANT_TYPE_STRING, [this](const Glib::VariantBase& target) {
            auto address = Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(target).get();
            if (auto url = URL::parse(address.raw())) delegate_->openPrivateWindow(*url);
        });
    application_->add_action_with_parameter(
        "present-window", Glib::VARIANT_TYPE_INT32, [this](const Glib::VariantBase& target) {
            delegate_->presentListedWindow(Glib::VariantBase::cast_dynamic<Glib::Variant<int>>(target).get());
        });
}

void BrowserApplication::installNotificationClicks() {
    notifications_ = std::make_unique<GioNotificationCenter>(*application_);
    application_->add_action_with_parameter(
        NotificationCenter::clickAction, Glib::VARIANT_TYPE_STRING, [this](const Glib::VariantBase& target) {
            auto identifier = Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(target).get().raw();
            notifications_->activated(identifier);
            if (delegate_) delegate_->didClickNotification(identifier);
        });
    application_->add_action_with_parameter(
        NotificationCenter::buttonAction, Glib::VariantType("(si)"), [this](const Glib::VariantBase& target) {
            auto [identifier, index] =
                Glib::VariantBase::cast_dynamic<Glib::Variant<std::tuple<Glib::ustring, int>>>(target).get();
            notifications_->activated(identifier.raw(), index);
        });
}

void BrowserApplication::explainKeychainIfNeeded() {
    WebCryptoKeychainNotice::explainIfNeeded(keychain_,
                                             [](const AlertText& alert) { return runModalAlert(alert) == 0; });
}

std::unique_ptr<MainWindow> BrowserApplication::makeMainWindow(Browser& browser, DownloadManager& downloadManager) {
    if (!favicons_) favicons_ = std::make_shared<FaviconLoader>();
    return korvalin::makeMainWindow(*application_, browser, downloadManager, paths_, favicons_, *defaults_, notifications_.get());
}

std::unique_ptr<Browser> BrowserApplication::makePrivateStore() {
    return Browser::forPrivateWindow(systemClock());
}

std::unique_ptr<MainWindow> BrowserApplication::makePrivateWindow(Browser& browser, DownloadManager& downloadManager) {
    if (!favicons_) favicons_ = std::make_shared<FaviconLoader>();
    return korvalin::makePrivateWindow(*application_, browser, downloadManager, paths_, favicons_);
}

void BrowserApplication::terminate() {
    application_->quit();
}

sigc::connection BrowserApplication::runSoon(std::function<void()> work) {
    return Glib::signal_idle().connect([work = std::move(work)] {
        work();
        return false;
    });
}

void BrowserApplication::activate() {
    // Presenting the active window is how a GTK application comes to the front.
    if (Gtk::Window* window = application_->get_active_window()) window->present();
}

sigc::connection BrowserApplication::watchLowMemory(std::function<void()> warning) {
    if (!lowMemory_) lowMemory_ = std::make_unique<LowMemoryWarnings>();
    return lowMemory_->warned.connect(std::move(warning));
}

sigc::connection BrowserApplication::scheduleOnce(double seconds, std::function<void()> fire) {
    return Glib::signal_timeout().connect(
        [fire = std::move(fire)] {
            // A copy: `fire` may cut this very timer, which drops the original.
            std::function<void()> call = fire;
            call();
            return false;
        },
        static_cast<unsigned>(std::clamp(seconds * 1000, 0.0, 4.0e9)));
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
