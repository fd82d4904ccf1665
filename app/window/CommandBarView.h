#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <string>

#include "window/CommandBarModel.h"
#include "window/CommandBarPick.h"

namespace korvalin {

class Browser;
class FaviconLoader;

// The Command Bar for one showing: a dimmed backdrop over the whole window and
// a panel with the text field and the suggested rows. It hands the chosen row
// to `onPick` and a dismissal to `onDismiss`; its owner removes it.
class CommandBarView : public Gtk::Overlay {
public:
    using OnPick = std::function<void(const CommandBarPick&)>;
    using OnDismiss = std::function<void()>;

    // `favicons` loads the rows' favicons; the window keeps one for all its bars.
    CommandBarView(Browser& browser, std::string initialText, OnPick onPick, OnDismiss onDismiss,
                   std::shared_ptr<FaviconLoader> favicons);
    ~CommandBarView() override;
    static const char* styleSheet();

    Gtk::Entry& field() { return field_; }
    const CommandBarModel& model() const { return model_; }

private:
    void showModel();
    Gtk::Widget& makeRow(const CommandBarPick& pick, int index, bool isSelected);
    bool onKeyPressed(guint key);
    void choose(int index);

    OnPick onPick_;
    OnDismiss onDismiss_;
    std::shared_ptr<FaviconLoader> favicons_;
    CommandBarModel model_;
    Glib::RefPtr<Gtk::CssProvider> style_;
    Gtk::Box backdrop_;
    Gtk::Box panel_{Gtk::Orientation::VERTICAL};
    Gtk::Box searchRow_{Gtk::Orientation::HORIZONTAL, 10};
    Gtk::Image searchIcon_;
    Gtk::Entry field_;
    Gtk::Separator divider_;
    Gtk::Box resultList_{Gtk::Orientation::VERTICAL, 2};
};

}  // namespace korvalin
