#include <gtkmm.h>

int main(int argc, char* argv[]) {
    auto app = Gtk::Application::create("io.korvalin.Browser", Gio::Application::Flags::HANDLES_OPEN);
    app->signal_activate().connect([&app] {
        auto* window = new Gtk::ApplicationWindow(app);
        window->set_title("Korvalin");
        window->set_default_size(1280, 820);
        window->signal_hide().connect([window] { delete window; });
        window->present();
    });
    return app->run(argc, argv);
}
