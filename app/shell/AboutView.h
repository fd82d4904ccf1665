#pragma once

#include <gtkmm/window.h>

#include <optional>

#include "model/ReleaseNotes.h"

namespace korvalin {

// The About window: the icon, the name, the version and build, and the
// release notes of the running version when there are any. Made once per
// run; closing it only hides it.
class AboutView : public Gtk::Window {
public:
    explicit AboutView(std::optional<ReleaseNotes::Section> section);

    // The section of the built-in release notes for this version; none when
    // the notes are missing or have none for it.
    static std::optional<ReleaseNotes::Section> releaseNotesSection();

    const std::optional<ReleaseNotes::Section>& section() const { return section_; }

private:
    std::optional<ReleaseNotes::Section> section_;
};

}  // namespace korvalin
