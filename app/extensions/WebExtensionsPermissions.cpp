// The permission questions extensions raise while they run.
#include "extensions/WebExtensions.h"

namespace korvalin {

void WebExtensions::promptForPermissions(engine::Controller&, const std::set<std::string>&,
                                         const std::shared_ptr<engine::Tab>&, engine::Context&,
                                         std::function<void(std::set<std::string>)> reply) {
    reply({});
}

void WebExtensions::promptForPermissionMatchPatterns(engine::Controller&, const std::set<std::string>&,
                                                     const std::shared_ptr<engine::Tab>&, engine::Context&,
                                                     std::function<void(std::set<std::string>)> reply) {
    reply({});
}

void WebExtensions::promptForPermissionToAccess(engine::Controller&, const std::set<std::string>&,
                                                const std::shared_ptr<engine::Tab>&, engine::Context&,
                                                std::function<void(std::set<std::string>)> reply) {
    reply({});
}

}  // namespace korvalin
