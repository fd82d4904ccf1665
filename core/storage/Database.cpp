#include "storage/Database.h"
#include "storage/MainContextPost.h"

#include <glib.h>
#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "base/Log.h"
#include "storage/DatabaseError.h"

namespace korvalin {

// The connection and the lock that serializes every access to it.
struct Database::Shared {
    Shared(const std::string& filename, std::string path) : connection(filename), path(std::move(path)) {}

    void run(const std::function<void(Connection&)>& work, std::optional<Connection::TransactionKind> transaction) {
        auto self = std::this_thread::get_id();
        // Waiting for a lock this thread already holds would never end.
        if (holder.load() == self) {
            throw DatabaseError(SQLITE_MISUSE, "the database was used again from inside its own access");
        }
        std::lock_guard lock(mutex);
        holder = self;
        struct Release {
            std::atomic<std::thread::id>& holder;
            ~Release() { holder = std::thread::id(); }
        } release{holder};
        if (transaction) {
            connection.transaction(*transaction, [&] { work(connection); });
        } else {
            work(connection);
        }
    }

    Connection connection;
    const std::string path;
    std::mutex mutex;
    std::atomic<std::thread::id> holder;
};

// One thread per database, started by its first asynchronous read, that runs
// those reads in order.
class Database::Worker {
public:
    Worker() = default;
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    ~Worker() {
        std::deque<std::function<void()>> dropped;
        {
            std::lock_guard lock(queue_->mutex);
            queue_->stopped = true;
            dropped.swap(queue_->jobs);
        }
        queue_->wake.notify_all();
        dropped.clear();
        if (!thread_.joinable()) return;
        // The last copy of a database can be released by a read running on this
        // very thread; that thread ends by itself once its read returns.
        if (thread_.get_id() == std::this_thread::get_id()) {
            thread_.detach();
        } else {
            thread_.join();
        }
    }

    void enqueue(std::function<void()> job) {
        {
            std::lock_guard lock(queue_->mutex);
            queue_->jobs.push_back(std::move(job));
            if (!thread_.joinable()) thread_ = std::thread(loop, queue_);
        }
        queue_->wake.notify_one();
    }

private:
    struct Queue {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> jobs;
        bool stopped = false;
    };

    static void loop(std::shared_ptr<Queue> queue) {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(queue->mutex);
                queue->wake.wait(lock, [&] { return queue->stopped || !queue->jobs.empty(); });
                if (queue->stopped) return;
                job = std::move(queue->jobs.front());
                queue->jobs.pop_front();
            }
            job();
        }
    }

    std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
    std::thread thread_;
};

namespace {


}  // namespace

Database Database::open(const std::string& path) {
    if (path.empty()) throw DatabaseError(SQLITE_CANTOPEN, sqlite3_errstr(SQLITE_CANTOPEN));
    return Database(std::make_shared<Shared>(path, path), std::make_shared<Worker>());
}

Database Database::inMemory() {
    return Database(std::make_shared<Shared>(":memory:", std::string()), std::make_shared<Worker>());
}

void Database::checkWritable() const {
    withConnection([](Connection& db) {
        // Setting the header field to its own value changes the first page, which
        // makes SQLite create its journal and write the page's old content into it:
        // that fails where the file cannot be written. Rolled back rather than
        // committed, so nothing reaches the file and nothing waits for the disk.
        db.execute("BEGIN IMMEDIATE TRANSACTION");
        try {
            auto version = db.queryValue<std::int64_t>("PRAGMA user_version").value_or(0);
            db.execute("PRAGMA user_version = " + std::to_string(version));
        } catch (...) {
            if (db.isInTransaction()) sqlite3_exec(db.handle(), "ROLLBACK TRANSACTION", nullptr, nullptr, nullptr);
            throw;
        }
        db.execute("ROLLBACK TRANSACTION");
    });
}

const std::string& Database::path() const {
    return shared_->path;
}

void Database::run(const std::function<void(Connection&)>& work,
                   std::optional<Connection::TransactionKind> transaction) const {
    shared_->run(work, transaction);
}

void Database::enqueueRead(std::function<void(Connection&)> work, std::function<void(std::exception_ptr)> deliver,
                           Lifetime::Observer owner) const {
    std::shared_ptr<GMainContext> context(g_main_context_ref_thread_default(), g_main_context_unref);
    auto ownerGone = [owner = std::move(owner)] { return !owner.isAlive(); };
    worker_->enqueue(
        [shared = shared_, work = std::move(work), deliver = std::move(deliver), ownerGone, context]() mutable {
            std::exception_ptr error;
            if (!ownerGone()) {
                try {
                    shared->run(work, Connection::TransactionKind::deferred);
                } catch (...) {
                    error = std::current_exception();
                }
            }
            // The completion goes back whole, even when it will not run, so that what it
            // holds is released on the context it belongs to.
            postToMainContext(
                context.get(),
                [deliver = std::move(deliver), ownerGone, error]() {
                    if (!ownerGone()) deliver(error);
                },
                "An asynchronous read's completion");
        });
}

}  // namespace korvalin
