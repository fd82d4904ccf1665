#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/Date.h"
#include "base/URL.h"
#include "base/UUID.h"
#include "storage/Connection.h"
#include "storage/RowProblemHandler.h"
#include "storage/Statement.h"

namespace korvalin {

// An identifier as the schema writes it: between double quotation marks.
std::string quoted(std::string_view identifier);

// Thrown while reading one row whose column does not hold what its field needs;
// the load leaves that row out.
struct UnreadableColumn {
    std::string reason;
};

// Reads the fields of one stored row by column name, telling which column failed.
// Queries select the rowid first, so a row whose id does not read can be named.
class FieldReader {
public:
    explicit FieldReader(const Row& row) : row_(row) {}

    UUID uuid(std::string_view column) const;
    std::optional<UUID> optionalUUID(std::string_view column) const;
    URL url(std::string_view column) const;
    std::optional<URL> optionalURL(std::string_view column) const;
    std::string text(std::string_view column) const;
    std::optional<std::string> optionalText(std::string_view column, std::string_view failure = "is not a text") const;
    bool boolean(std::string_view column) const;
    std::int64_t integer(std::string_view column) const;
    double real(std::string_view column) const;
    std::optional<double> optionalReal(std::string_view column) const;
    // Seconds since 2001-01-01, as the application database stores tab times.
    std::optional<Date> optionalDate(std::string_view column) const;
    // The "yyyy-MM-dd HH:mm:ss.SSS" text of the Profile databases.
    Date textDate(std::string_view column) const;

    // Whether a UUID was read from its text form rather than its 16 bytes.
    bool readUUIDText() const { return readUUIDText_; }

    // The row's id when it reads, else "with rowid N".
    std::string rowName() const;
    // "with rowid N", for tables without an id.
    std::string rowNumber() const;

    static UnreadableColumn unreadable(std::string_view column, std::string_view reason);

private:
    Value get(std::string_view column) const;

    const Row& row_;
    mutable bool readUUIDText_ = false;
};

// Statements over a table whose first column is its "id", with one parameter
// per column in the columns' order (for the update, the id comes last).
std::string insertStatement(std::string_view table, std::span<const std::string_view> columns);
std::string updateStatement(std::string_view table, std::span<const std::string_view> columns);

// Saves one row: an update of every other column of the row with the same id,
// or an insert when there is none, so an updated row keeps its rowid. `values`
// follow the columns, the id first.
void upsertRow(Connection& db, const std::string& update, const std::string& insert, Values values);

// How a row that does not read is reported: Skipped the "tab" row <id>: "url" is not a URL.
std::string skippedRow(std::string_view table, const std::string& name, std::string_view consequence,
                       const std::string& reason);

// Hands the problems found by a read to the handler, once the read has finished.
void report(const std::vector<std::string>& problems, const RowProblemHandler& handler);

}  // namespace korvalin
