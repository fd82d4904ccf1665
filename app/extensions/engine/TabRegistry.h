#pragma once

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "extensions/engine/Engine.h"

namespace korvalin {

// The window and tabs a controller was told about, with the integer ids
// extensions know them by: per controller, from 1, never given twice. Tabs
// the browser answers with before announcing them get an id when first seen.
class TabRegistry {
public:
    // The one browser window extensions see.
    static constexpr int windowID = 1;
    // `windows.WINDOW_ID_NONE` and `WINDOW_ID_CURRENT`.
    static constexpr int noWindowID = -1;
    static constexpr int currentWindowID = -2;

    // The tab's id, given now when it has none yet.
    int idOf(const std::shared_ptr<engine::Tab>& tab);
    // The tab with this id while it is open; none otherwise.
    std::shared_ptr<engine::Tab> tab(int id) const;
    // The open tabs, by id.
    std::vector<std::shared_ptr<engine::Tab>> all() const {
        std::vector<std::shared_ptr<engine::Tab>> result;
        for (const auto& [id, tab] : tabs_) result.push_back(tab);
        return result;
    }
    // A closed tab's id is not given again.
    void remove(const std::shared_ptr<engine::Tab>& tab);

    void setWindow(std::shared_ptr<engine::Window> window) { window_ = std::move(window); }
    const std::shared_ptr<engine::Window>& window() const { return window_; }

private:
    std::map<int, std::shared_ptr<engine::Tab>> tabs_;
    std::map<const engine::Tab*, int> ids_;
    int nextID_ = 1;
    std::shared_ptr<engine::Window> window_;
};

}  // namespace korvalin
