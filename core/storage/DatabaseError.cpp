#include "storage/DatabaseError.h"

#include <sqlite3.h>

namespace korvalin {

DatabaseError DatabaseError::last(sqlite3* connection, int resultCode, std::string sql) {
    // The connection's message describes its last call; without one, the code's text.
    const char* message = connection ? sqlite3_errmsg(connection) : sqlite3_errstr(resultCode);
    int code = connection ? sqlite3_extended_errcode(connection) : resultCode;
    if ((code & 0xFF) != (resultCode & 0xFF)) {
        code = resultCode;
        message = sqlite3_errstr(resultCode);
    }
    return DatabaseError(code, message ? message : "unknown error", std::move(sql));
}

}  // namespace korvalin
