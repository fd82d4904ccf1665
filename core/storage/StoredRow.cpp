/*
 * Turns the columns of one row into typed fields and builds the SQL that writes such rows back.
 * The FieldReader accessors fetch a column as a Value and look at which alternative it holds; what
 * does not fit ends in an UnreadableColumn that names the column. Several plain accessors wrap
 * their optional counterpart, so NULL is told apart from a wrong type in one place. The statement
 * builders and upsertRow() rely on the same column order, with the id first.
 */
#include "storage/StoredRow.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace korvalin {

namespace {

template <class T>
T required(std::optional<T> value, std::string_view column) {
    if (!value) throw FieldReader::unreadable(column, "is NULL");
    return std::move(*value);
}

// Keeps NULL apart from a wrong type in the message, for accessors that have no optional form to
// tell them apart first.
UnreadableColumn notA(const Value& value, std::string_view column, std::string_view kind) {
    return FieldReader::unreadable(column, value.isNull() ? "is NULL" : "is not a " + std::string(kind));
}

}  // namespace

std::string quoted(std::string_view identifier) {
    std::string text = "\"";
    text += identifier;
    text += '"';
    return text;
}

Value FieldReader::get(std::string_view column) const {
    return row_.get<Value>(row_.columnIndex(column));
}

// The result is a plain struct outside the std::exception family, so only a handler that names
// UnreadableColumn catches it.
UnreadableColumn FieldReader::unreadable(std::string_view column, std::string_view reason) {
    return UnreadableColumn{quoted(column) + " " + std::string(reason)};
}

UUID FieldReader::uuid(std::string_view column) const {
    return required(optionalUUID(column), column);
}

std::optional<UUID> FieldReader::optionalUUID(std::string_view column) const {
    Value value = get(column);
    if (value.isNull()) return std::nullopt;
    // The 16 bytes are the stored form; the text form is read too.
    if (auto* blob = std::get_if<Blob>(&value.storage())) {
        // A BLOB that gives no UUID falls past both branches to the throw at the end.
        if (auto id = UUID::fromBytes(blob->data(), blob->size())) return id;
    } else if (auto* text = std::get_if<std::string>(&value.storage())) {
        if (auto id = UUID::parse(*text)) {
            // Set only after a successful parse and never cleared, so it speaks for all the UUIDs
            // this reader has read.
            readUUIDText_ = true;
            return id;
        }
    }
    throw unreadable(column, "is not a UUID");
}

URL FieldReader::url(std::string_view column) const {
    return required(optionalURL(column), column);
}

std::optional<URL> FieldReader::optionalURL(std::string_view column) const {
    auto text = optionalText(column, "is not a URL");
    if (!text) return std::nullopt;
    if (auto url = URL::parse(*text)) return url;
    throw unreadable(column, "is not a URL");
}

std::string FieldReader::text(std::string_view column) const {
    return required(optionalText(column), column);
}

std::optional<std::string> FieldReader::optionalText(std::string_view column, std::string_view failure) const {
    Value value = get(column);
    if (value.isNull()) return std::nullopt;
    if (auto* text = std::get_if<std::string>(&value.storage())) return *text;
    if (auto* blob = std::get_if<Blob>(&value.storage())) return std::string(blob->begin(), blob->end());
    throw unreadable(column, failure);
}

bool FieldReader::boolean(std::string_view column) const {
    Value value = get(column);
    if (auto* integer = std::get_if<std::int64_t>(&value.storage())) return *integer != 0;
    if (auto* real = std::get_if<double>(&value.storage())) return *real != 0;
    throw notA(value, column, "Boolean");
}

std::int64_t FieldReader::integer(std::string_view column) const {
    Value value = get(column);
    if (auto* integer = std::get_if<std::int64_t>(&value.storage())) return *integer;
    if (auto* real = std::get_if<double>(&value.storage())) {
        // Takes 3.0 as 3 and refuses 3.5. The bound stays below the largest 64-bit integer, about
        // 9.22e18, so the cast is defined; infinity fails the bound and NaN fails the comparison.
        if (std::trunc(*real) == *real && std::abs(*real) < 9.0e18) return static_cast<std::int64_t>(*real);
    }
    throw notA(value, column, "whole number");
}

double FieldReader::real(std::string_view column) const {
    return required(optionalReal(column), column);
}

std::optional<double> FieldReader::optionalReal(std::string_view column) const {
    Value value = get(column);
    if (value.isNull()) return std::nullopt;
    if (auto* real = std::get_if<double>(&value.storage())) return *real;
    if (auto* integer = std::get_if<std::int64_t>(&value.storage())) return static_cast<double>(*integer);
    throw unreadable(column, "is not a number");
}

std::optional<Date> FieldReader::optionalDate(std::string_view column) const {
    auto seconds = optionalReal(column);
    if (!seconds) return std::nullopt;
    if (!std::isfinite(*seconds)) throw unreadable(column, "is not a time");
    return Date{*seconds};
}

Date FieldReader::textDate(std::string_view column) const {
    auto text = optionalText(column, "is not a time");
    // A NULL is reported as "is not a time" here, like text that does not parse.
    auto date = text ? Date::fromDatabaseText(*text) : std::nullopt;
    if (!date) throw unreadable(column, "is not a time");
    return *date;
}

std::string FieldReader::rowName() const {
    try {
        // Reading the id here can also set the flag behind readUUIDText().
        return uuid("id").string();
    } catch (const UnreadableColumn&) {
        return rowNumber();
    }
}

std::string FieldReader::rowNumber() const {
    // Relies on the query selecting the rowid as column 0.
    return "with rowid " + std::to_string(row_.get<std::int64_t>(0));
}

std::string insertStatement(std::string_view table, std::span<const std::string_view> columns) {
    std::string names, placeholders;
    for (std::string_view column : columns) {
        // Both lists grow together: the columns id and url give ("id", "url") VALUES (?, ?).
        if (!names.empty()) names += ", ", placeholders += ", ";
        names += quoted(column);
        placeholders += "?";
    }
    return "INSERT INTO " + quoted(table) + " (" + names + ") VALUES (" + placeholders + ")";
}

std::string updateStatement(std::string_view table, std::span<const std::string_view> columns) {
    std::string assignments;
    // Skips the id, which goes into the WHERE clause, so `columns` must hold at least one name.
    for (std::string_view column : columns.subspan(1)) {
        if (!assignments.empty()) assignments += ", ";
        assignments += quoted(column) + " = ?";
    }
    return "UPDATE " + quoted(table) + " SET " + assignments + " WHERE " + quoted(columns.front()) + " = ?";
}

void upsertRow(Connection& db, const std::string& update, const std::string& insert, Values values) {
    Values idLast = values;
    // Moves the id to the end for the update: {id, a, b} becomes {a, b, id}. `values` must not be
    // empty.
    std::rotate(idLast.begin(), idLast.begin() + 1, idLast.end());
    // SQLite counts a matched row even when its values stay the same, so 0 means that no row has
    // this id.
    if (db.execute(update, idLast) == 0) db.execute(insert, values);
}

std::string skippedRow(std::string_view table, const std::string& name, std::string_view consequence,
                       const std::string& reason) {
    return "Skipped the " + quoted(table) + " row " + name + std::string(consequence) + ": " + reason;
}

void report(const std::vector<std::string>& problems, const RowProblemHandler& handler) {
    if (!handler) return;
    for (const auto& problem : problems) handler(problem);
}

}  // namespace korvalin
