#pragma once

#include "common/GObjectRef.h"
#include "shell/RenameMigration.h"

typedef struct _GDBusConnection GDBusConnection;

namespace korvalin {

// The former program as the session bus shows it (it runs while its
// application name has an owner; it quits through its "quit" action), and the
// start-up alerts, before the main loop runs.
class DesktopMigrationHost : public RenameMigration::Host {
public:
    DesktopMigrationHost();
    ~DesktopMigrationHost() override;
    DesktopMigrationHost(const DesktopMigrationHost&) = delete;
    DesktopMigrationHost& operator=(const DesktopMigrationHost&) = delete;

    bool formerIsRunning() override;
    void quitFormer() override;
    void wait(double seconds) override;
    int ask(const AlertText& alert) override;

private:
    // None without a session bus: then nothing can be running on it.
    GObjectRef<GDBusConnection> bus_;
};

}  // namespace korvalin
