/*
 * Pins the injected media events script character for character, so that a changed quote, space or
 * line break in it fails here.
 */
#include <gtest/gtest.h>

#include "web/InjectedScripts.h"

namespace {

TEST(InjectedScripts, TheMediaEventsScriptIsExactlyFiveLines) {
    EXPECT_EQ(korvalin::mediaEventsSource(),
              "for (const type of ['playing', 'pause', 'ended', 'emptied']) {\n"
              "  document.addEventListener(type, () => {\n"
              "    window.webkit.messageHandlers.mediaDidChange.postMessage(null);\n"
              "  }, true);\n"
              "}");
}

}  // namespace
