/*
 * Stacks two revealers, one for failing saves and one for start-up notices. A saveFailure change
 * in the store requests pendingUpdate_, which runs update() to read the present state. The notices
 * are taken from the store once and kept as a queue that the close button steps through.
 */
#include "window/StoreBanner.h"

#include "common/AccessibleText.h"
#include "store/Browser.h"
#include "store/StoreNotices.h"

namespace korvalin {

namespace {

void styleLabel(Gtk::Label& label) {
    label.set_wrap(true);
    label.set_xalign(0);
    label.set_hexpand(true);
    label.set_use_markup(false);  // the reason is the system's text, shown as it is
    label.set_margin(8);
}

}  // namespace

StoreBanner::StoreBanner(Browser& browser) : Gtk::Box(Gtk::Orientation::VERTICAL), browser_(browser) {
    add_css_class("korvalin-store-banner");
    styleLabel(failureLabel_);
    failureLabel_.add_css_class("error");
    failureRevealer_.set_child(failureLabel_);
    append(failureRevealer_);

    styleLabel(noticeLabel_);
    noticeClose_.set_icon_name("window-close-symbolic");
    noticeClose_.add_css_class("flat");
    noticeClose_.set_valign(Gtk::Align::CENTER);
    setHelpAndLabel(noticeClose_, "Close");
    noticeClose_.signal_clicked().connect([this] { showNextNotice(); });
    noticeBox_.append(noticeLabel_);
    noticeBox_.append(noticeClose_);
    noticeRevealer_.set_child(noticeBox_);
    append(noticeRevealer_);

    notices_ = browser_.takeStartNotices();
    showNextNotice();
    changed_ = browser_.changed.connect([this](BrowserField field) {
        if (field == BrowserField::saveFailure) pendingUpdate_.request();
    });
    // Saves may have been failing before the signal was connected, so the state is read once here.
    update();
}

StoreBanner::~StoreBanner() {
    // The handler holds this banner's address and must not outlive it.
    changed_.disconnect();
}

void StoreBanner::update() {
    const auto& failure = browser_.saveFailure();
    // The old text stays when the failure clears, so the label is not blank while the strip
    // closes.
    if (failure) failureLabel_.set_text(saveFailureBanner(*failure));
    failureRevealer_.set_reveal_child(failure.has_value());
}

void StoreBanner::showNextNotice() {
    if (notices_.empty()) {
        noticeRevealer_.set_reveal_child(false);
        return;
    }
    noticeLabel_.set_text(notices_.front());
    // A notice leaves the queue as it is shown. With two, the first click shows the second and the
    // next click hides the strip.
    notices_.erase(notices_.begin());
    noticeRevealer_.set_reveal_child(true);
}

}  // namespace korvalin
