#pragma once

#include <gtkmm/box.h>
#include <gtkmm/overlay.h>

#include <functional>
#include <optional>
#include <string_view>

#include "base/UUID.h"
#include "web/PaneDropPlace.h"

namespace korvalin {

// The page area's layer for tabs dragged from the sidebar: over the pane under
// the pointer it previews the half the tab would take, and a drop puts the tab
// beside that pane. It takes only drags that start in this application and
// carry one UUID, so links, text and files dragged in pages or from other
// programs still reach the web views below. It knows nothing of the store.
class PaneDropView : public Gtk::Overlay {
public:
    struct Pane {
        UUID id;
        PaneRect frame;
    };
    // The pane under a point of this view, none on margins and dividers.
    std::function<std::optional<Pane>(double x, double y)> target;
    std::function<bool(const UUID& dragged, const UUID& pane)> canDrop;
    std::function<void(const UUID& dragged, SplitEdge edge, const UUID& pane)> drop;

    PaneDropView();
    ~PaneDropView() override;

    // A drag carrying that text moved to a point: shows or hides the preview
    // and answers whether a drop there would be taken.
    bool dragMoved(std::string_view text, double x, double y);
    // A drop of that text at a point; answers whether it was taken.
    bool dropped(std::string_view text, double x, double y);
    void hidePreview();
    // Where the preview is, while it is shown.
    std::optional<PaneRect> previewFrame() const;

private:
    struct Place {
        UUID id;
        SplitEdge edge;
        Pane pane;
    };
    std::optional<Place> dropPlace(std::string_view text, double x, double y) const;

    Gtk::Box preview_;
    PaneRect previewFrame_;
};

}  // namespace korvalin
