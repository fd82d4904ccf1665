#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace korvalin {

// What a caught failure says, for messages and logs.
inline std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return caught.what();
    } catch (...) {
        return "Unknown error.";
    }
}

// The project's error type: what() is the text shown to the user.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace korvalin

namespace korvalin {

// Stored or received data that does not have the expected form.
class DecodingError : public Error {
public:
    DecodingError() : Error("The data couldn't be read because it isn't in the correct format.") {}
    explicit DecodingError(const std::string& message) : Error(message) {}
};

}  // namespace korvalin
