/*
 * Queues JSON values to be written as text and delivered, telling the queue which ones are large.
 * Size is estimated by walking the value, without writing it.
 */
#include "extensions/engine/DumpedInOrder.h"

#include <memory>

namespace korvalin {

namespace {

// Invalid UTF-8 is replaced instead of making the dump throw.
std::string written(char mark, const nlohmann::json& value) {
    return mark + value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Counts down `budget` by the value's size, roughly; false once it is used up.
bool fits(const nlohmann::json& value, std::size_t& budget) {
    // Stops at the first part that does not fit, so a huge value costs little to judge. {"ab":
    // "xyz"} takes 6 for the key, 5 for the string and 2 for the braces: 13.
    auto take = [&](std::size_t bytes) {
        if (bytes > budget) return false;
        budget -= bytes;
        return true;
    };
    if (value.is_string()) return take(value.get_ref<const std::string&>().size() + 2);
    if (value.is_object()) {
        for (const auto& [key, member] : value.items())
            if (!take(key.size() + 4) || !fits(member, budget)) return false;
        return take(2);
    }
    if (value.is_array()) {
        for (const auto& member : value)
            if (!fits(member, budget)) return false;
        return take(2);
    }
    return take(value.is_binary() ? value.get_binary().size() * 4 : 24);
}

}  // namespace

bool DumpedInOrder::isSmall(const nlohmann::json& value, std::size_t bytes) {
    return fits(value, bytes);
}

void DumpedInOrder::add(nlohmann::json value, char mark, Deliver deliver) {
    bool large = !isSmall(value);
    // Shared, so that copies of the writer below refer to one value.
    auto held = std::make_shared<nlohmann::json>(std::move(value));
    writing_.add(
        large,
        [held, mark] {
            auto text = written(mark, *held);
            *held = nullptr;  // a large value goes where it was written
            return text;
        },
        std::move(deliver));
}

}  // namespace korvalin
