#include "sidebar/SplitRow.h"

#include <algorithm>

#include "sidebar/ItemDrop.h"
#include "sidebar/RowParts.h"
#include "sidebar/SidebarStyle.h"
#include "sidebar/SplitMember.h"
#include "sidebar/Symbols.h"
#include "sidebar/TooltipText.h"

namespace korvalin {

std::optional<Reminder> SplitRowData::reminder(const UUID& ofTab) const {
    auto found = reminders.find(ofTab);
    if (found == reminders.end()) return std::nullopt;
    return found->second;
}

SplitRow::SplitRow(SplitRowData data, SplitRowActions actions, std::shared_ptr<FaviconLoader> favicons)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 2),
      data_(std::move(data)),
      actions_(std::move(actions)),
      favicons_(std::move(favicons)),
      members_(Gtk::Orientation::HORIZONTAL, 2),
      closeButton_(makeRowButton(symbols::close, "", [this] { actions_.close(); })),
      menuActions_(Gio::SimpleActionGroup::create()) {
    add_css_class("split-row");
    handle_.set_from_icon_name(symbols::dragHandle);
    handle_.set_size_request(10, -1);
    handle_.set_tooltip_text("Drag to move the Split");
    handle_.add_css_class("dim-label");
    attachDragPayload(handle_, [this] { return data_.split.id.string(); });
    attachItemDropDestination(
        *this,
        [this](const UUID& id) {
            if (actions_.drop) actions_.drop(id);
        },
        [this](bool targeted) { setStyleClass(*this, "drop-target", targeted); });
    members_.set_hexpand(true);
    members_.set_homogeneous(true);
    append(handle_);
    append(members_);
    append(*closeButton_);

    trackHover(*this, [this](bool hovered) {
        isHovered_ = hovered;
        refresh();
    });
    addRowAction(menuActions_, RowAction::togglePinned, [this] { actions_.togglePinned(); });
    addRowAction(menuActions_, RowAction::unsplit, [this] { actions_.unsplit(); });
    addRowAction(menuActions_, RowAction::close, [this] { actions_.close(); });
    insert_action_group("row", menuActions_);
    menu_.attach(*this, [this] {
        return rowMenuModel(splitMenu(data_.isPinned, data_.isPrivate), [](RowAction) { return "row"; });
    });
    rebuildMembers();
    refresh();
}

SplitRow::~SplitRow() {
}

void SplitRow::bind(SplitRowData data, SplitRowActions actions) {
    // An open menu would act on the split this row showed before.
    if (data.split.id != data_.split.id) menu_.close();
    actions_ = std::move(actions);
    update(std::move(data));
}

void SplitRow::update(SplitRowData data) {
    if (data == data_) return;
    bool sameMembers = data.split.tabs.size() == data_.split.tabs.size() &&
                       std::equal(data.split.tabs.begin(), data.split.tabs.end(), data_.split.tabs.begin(),
                                  [](const Tab& a, const Tab& b) { return a.id == b.id; });
    data_ = std::move(data);
    if (sameMembers) {
        std::size_t index = 0;
        for (Gtk::Widget* child = members_.get_first_child(); child; child = child->get_next_sibling())
            static_cast<SplitMember*>(child)->update(data_.split.tabs[index++]);
    } else {
        rebuildMembers();
    }
    refresh();
}

void SplitRow::rebuildMembers() {
    while (Gtk::Widget* child = members_.get_first_child()) members_.remove(*child);
    for (const Tab& tab : data_.split.tabs) members_.append(*Gtk::make_managed<SplitMember>(*this, tab, favicons_));
}

void SplitRow::refresh() {
    // The handle keeps its place while hidden.
    handle_.set_opacity(isHovered_ ? 1 : 0);
    showOnHover(*closeButton_, isHovered_);
    setButtonSymbol(*closeButton_, data_.isPinned ? symbols::unload : symbols::close);
    setTooltipText(*closeButton_, data_.isPinned ? "Unload Split" : "Close Split");
    setRowFill(*this, data_.isVisible ? TabRowFill::visible : isHovered_ ? TabRowFill::hovered : TabRowFill::clear);
}

}  // namespace korvalin
