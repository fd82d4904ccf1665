/*
 * Shows GTK's native open panel and turns its response into one optional path, handed to the
 * caller's callback once the panel has been hidden.
 */
#include "window/ExtensionSourcePicker.h"

#include <gtkmm.h>

namespace korvalin {

namespace {

// GTK's panel picks files or folders, never either: a folder is picked by
// its manifest, which stands for the folder that holds it.
class FileChooserPicker : public ExtensionSourcePicker {
public:
    void pick(Gtk::Window& parent, Done done) override {
        chooser_ = Gtk::FileChooserNative::create("Choose an Extension's folder or zip.", parent,
                                                  Gtk::FileChooser::Action::OPEN, "Load", "Cancel");
        auto packages = Gtk::FileFilter::create();
        packages->set_name("Zip files and manifest.json files");
        packages->add_suffix("zip");
        packages->add_pattern("manifest.json");
        chooser_->add_filter(packages);
        chooser_->set_modal(true);
        // The handler reaches `chooser_` through `this`, so the picker has to outlive an open
        // panel.
        chooser_->signal_response().connect([this, done = std::move(done)](int response) {
            std::optional<std::filesystem::path> picked;
            if (response == Gtk::ResponseType::ACCEPT) {
                if (auto file = chooser_->get_file()) picked = file->get_path();
                // "/a/ext/manifest.json" becomes "/a/ext", while a picked zip keeps its own path.
                if (picked && picked->filename() == "manifest.json") picked = picked->parent_path();
            }
            chooser_->hide();
            done(picked);
        });
        chooser_->show();
    }

private:
    // GTK does not own a native chooser: without this reference it would go away as soon as `pick`
    // returns.
    Glib::RefPtr<Gtk::FileChooserNative> chooser_;
};

}  // namespace

std::unique_ptr<ExtensionSourcePicker> ExtensionSourcePicker::fileChooser() {
    return std::make_unique<FileChooserPicker>();
}

}  // namespace korvalin
