#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/Lifetime.h"
#include "storage/Connection.h"

namespace korvalin {

// The outcome of an asynchronous read: its value, or the exception it ended with.
template <class T>
class ReadResult {
public:
    explicit ReadResult(T value) : outcome_(std::move(value)) {}
    explicit ReadResult(std::exception_ptr error) : outcome_(std::move(error)) {}

    bool succeeded() const { return outcome_.index() == 0; }
    // The value; rethrows the read's exception when it failed.
    T& get() {
        if (auto* error = std::get_if<std::exception_ptr>(&outcome_)) std::rethrow_exception(*error);
        return std::get<T>(outcome_);
    }
    std::exception_ptr error() const {
        auto* error = std::get_if<std::exception_ptr>(&outcome_);
        return error ? *error : nullptr;
    }

private:
    std::variant<T, std::exception_ptr> outcome_;
};

// One SQLite database behind one serialized connection. Copies are cheap and
// share the connection; it closes when the last copy (and the last read still
// running on it) is gone. Every access takes the connection for itself, so reads
// and writes from any thread run one at a time. Calling the database again from
// inside one of its own accesses throws DatabaseError instead of deadlocking.
class Database {
public:
    // Opens or creates the file at `path`; the caller creates the folder.
    static Database open(const std::string& path);
    // An unnamed in-memory database, private to this value and its copies.
    static Database inMemory();

    // Runs `work` in a deferred transaction and returns its result.
    template <class Work>
    auto read(Work&& work) const {
        return access(std::forward<Work>(work), Connection::TransactionKind::deferred);
    }
    // Runs `work` in BEGIN IMMEDIATE ... COMMIT and returns its result; any
    // exception rolls the whole transaction back and is rethrown.
    template <class Work>
    auto write(Work&& work) const {
        return access(std::forward<Work>(work), Connection::TransactionKind::immediate);
    }
    // Runs `work` outside any transaction: for statements that SQLite ignores
    // inside one (PRAGMA foreign_keys) and for managing transactions by hand.
    template <class Work>
    auto withConnection(Work&& work) const {
        return access(std::forward<Work>(work), std::nullopt);
    }

    // Runs `work` as a read on this database's worker thread, after any reads
    // queued before it, and hands its ReadResult to `completion` on the main
    // context of the calling thread (the thread-default GLib context). With an
    // `owner`, nothing is delivered (and work not yet started is skipped) once the
    // owner is gone. Reads still queued when the last copy of the database goes
    // away are dropped. `work` must return a value.
    template <class Work, class Completion>
    void readAsync(Work work, Completion completion) const {
        enqueueTypedRead(std::move(work), std::move(completion), Lifetime::Observer());
    }
    template <class Work, class Completion>
    void readAsync(Work work, Completion completion, Lifetime::Observer owner) const {
        enqueueTypedRead(std::move(work), std::move(completion), std::move(owner));
    }

    // Starts a write and takes it back, so a file that can be read but not
    // written (a write-protected folder, a full disk) fails at opening rather
    // than at the first save; the file stays as it was. Throws the write's error.
    void checkWritable() const;

    // The file's path; empty for an in-memory database.
    const std::string& path() const;

private:
    struct Shared;
    class Worker;

    Database(std::shared_ptr<Shared> shared, std::shared_ptr<Worker> worker)
        : shared_(std::move(shared)), worker_(std::move(worker)) {}

    void run(const std::function<void(Connection&)>& work,
             std::optional<Connection::TransactionKind> transaction) const;
    void enqueueRead(std::function<void(Connection&)> work, std::function<void(std::exception_ptr)> deliver,
                     Lifetime::Observer owner) const;

    template <class Work>
    auto access(Work&& work, std::optional<Connection::TransactionKind> transaction) const {
        using Result = std::invoke_result_t<Work&, Connection&>;
        if constexpr (std::is_void_v<Result>) {
            run([&](Connection& connection) { work(connection); }, transaction);
        } else {
            std::optional<Result> result;
            run([&](Connection& connection) { result.emplace(work(connection)); }, transaction);
            return std::move(*result);
        }
    }

    template <class Work, class Completion>
    void enqueueTypedRead(Work work, Completion completion, Lifetime::Observer owner) const {
        using Result = std::decay_t<std::invoke_result_t<Work&, Connection&>>;
        static_assert(!std::is_void_v<Result>, "an asynchronous read returns its result");
        auto slot = std::make_shared<std::optional<Result>>();
        enqueueRead([work = std::move(work), slot](Connection& connection) mutable { slot->emplace(work(connection)); },
                    [completion = std::move(completion), slot](std::exception_ptr error) mutable {
                        if (error) {
                            completion(ReadResult<Result>(std::move(error)));
                        } else {
                            completion(ReadResult<Result>(std::move(**slot)));
                        }
                    },
                    std::move(owner));
    }

    std::shared_ptr<Shared> shared_;
    std::shared_ptr<Worker> worker_;
};

}  // namespace korvalin
