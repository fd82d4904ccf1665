/*
 * Turns the input into a command bar target and, when there is one, checks that its destination's
 * address parses back to an equal URL.
 */
#include "fuzz/FuzzTargets.h"
#include "model/CommandBarTarget.h"

namespace korvalin::fuzz {

void commandBarInput(Input input) {
    auto target = CommandBarTarget::fromInput(text(input));
    if (!target) return;
    auto destination = target->destination();
    require(URL::parse(destination.absoluteString()) == destination, "the destination reads back");
}

}  // namespace korvalin::fuzz
