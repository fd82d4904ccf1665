#include "extensions/engine/ParsedInOrder.h"

#include <memory>

namespace korvalin {

void ParsedInOrder::add(std::string text, Deliver deliver) {
    bool large = text.size() > parsedAtOnce;
    auto held = std::make_shared<std::string>(std::move(text));
    parsing_.add(
        large,
        [held] {
            auto value = nlohmann::json::parse(*held, nullptr, false);
            *held = std::string();  // a large text goes where it was parsed
            return value;
        },
        std::move(deliver));
}

}  // namespace korvalin
