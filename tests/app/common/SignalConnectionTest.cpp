#include <gio/gio.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "common/SignalConnection.h"

namespace korvalin {
namespace {

void count(GSimpleAction*, GVariant*, gpointer calls) {
    ++*static_cast<int*>(calls);
}

SignalConnection connectCounter(GSimpleAction* action, int& calls) {
    return SignalConnection(action, g_signal_connect(action, "activate", G_CALLBACK(count), &calls));
}

// Counts GObject's warnings, such as a weak reference it cannot find.
class ObjectWarnings {
public:
    ObjectWarnings()
        : handler_(g_log_set_handler(
              "GLib-GObject", GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL),
              [](const gchar*, GLogLevelFlags, const gchar*, gpointer count) { ++*static_cast<int*>(count); },
              &count_)) {}
    ~ObjectWarnings() { g_log_remove_handler("GLib-GObject", handler_); }
    int count() const { return count_; }

private:
    int count_ = 0;
    guint handler_;
};

TEST(SignalConnection, EndsItsHandlerWhenItGoesAndMovesWithIt) {
    GSimpleAction* action = g_simple_action_new("a", nullptr);
    int calls = 0;
    {
        SignalConnection held;
        {
            SignalConnection first = connectCounter(action, calls);
            held = std::move(first);
        }
        // The moved-from connection ended without taking the handler along.
        g_action_activate(G_ACTION(action), nullptr);
        EXPECT_EQ(calls, 1);
        std::vector<SignalConnection> many;
        for (int i = 0; i < 8; ++i) many.push_back(connectCounter(action, calls));  // moved as the vector grows
        g_action_activate(G_ACTION(action), nullptr);
        EXPECT_EQ(calls, 1 + 9);
    }
    g_action_activate(G_ACTION(action), nullptr);
    EXPECT_EQ(calls, 10);
    g_object_unref(action);
}

// Owners that follow an object with a weak reference drop their connections to
// it from that notification, before or after the connection learns the object
// is going; an object finalized first leaves nothing to disconnect.
TEST(SignalConnection, EndsQuietlyWhileOrAfterItsObjectIsFinalized) {
    ObjectWarnings warnings;
    for (bool watchedFirst : {true, false}) {
        SCOPED_TRACE(watchedFirst ? "weak reference first" : "connection first");
        GSimpleAction* action = g_simple_action_new("a", nullptr);
        int calls = 0;
        auto connection = std::make_unique<SignalConnection>();
        auto drop = [](gpointer held, GObject*) { static_cast<std::unique_ptr<SignalConnection>*>(held)->reset(); };
        if (watchedFirst) g_object_weak_ref(G_OBJECT(action), drop, &connection);
        *connection = connectCounter(action, calls);
        if (!watchedFirst) g_object_weak_ref(G_OBJECT(action), drop, &connection);
        g_object_unref(action);
        EXPECT_FALSE(connection);
    }
    GSimpleAction* action = g_simple_action_new("a", nullptr);
    int calls = 0;
    SignalConnection outlived = connectCounter(action, calls);
    g_object_unref(action);
    outlived.disconnect();
    EXPECT_EQ(warnings.count(), 0);
}

}  // namespace
}  // namespace korvalin
