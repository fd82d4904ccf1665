#pragma once

#include <string>

#include "base/Error.h"

struct sqlite3;

namespace korvalin {

// A failure reported by SQLite. what() is SQLite's own message; the result code
// (extended, such as SQLITE_CONSTRAINT_FOREIGNKEY) and the statement are kept for
// callers that tell failures apart.
class DatabaseError : public Error {
public:
    DatabaseError(int resultCode, const std::string& message, std::string sql = {})
        : Error(message), resultCode_(resultCode), sql_(std::move(sql)) {}

    // The error of the connection's last failed call.
    static DatabaseError last(sqlite3* connection, int resultCode, std::string sql = {});

    int resultCode() const { return resultCode_; }
    // The primary code (SQLITE_CONSTRAINT for every constraint failure, ...).
    int primaryResultCode() const { return resultCode_ & 0xFF; }
    const std::string& sql() const { return sql_; }

private:
    int resultCode_;
    std::string sql_;
};

}  // namespace korvalin
