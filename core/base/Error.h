#pragma once

#include <stdexcept>
#include <string>

namespace korvalin {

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
