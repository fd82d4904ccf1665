#include "extensions/engine/OffMainThread.h"

#include <gio/gio.h>

namespace korvalin {

void offMainThread(std::function<void()> work, std::function<void()> then) {
    struct Task {
        std::function<void()> work, then;
    };
    GTask* task = g_task_new(
        nullptr, nullptr,
        [](GObject*, GAsyncResult* result, gpointer) {
            // Taken out here, so what they hold goes on this thread even when the
            // worker lets go of the task last.
            auto* task = static_cast<Task*>(g_task_get_task_data(G_TASK(result)));
            auto then = std::move(task->then);
            task->work = nullptr;
            then();
        },
        nullptr);
    g_task_set_task_data(task, new Task{std::move(work), std::move(then)}, [](gpointer data) { delete static_cast<Task*>(data); });
    g_task_run_in_thread(task, [](GTask* task, gpointer, gpointer data, GCancellable*) {
        static_cast<Task*>(data)->work();
        g_task_return_boolean(task, TRUE);
    });
    g_object_unref(task);
}

}  // namespace korvalin
