/*
 * Checks the wording, symbol and markup of the permission prompt. Permissions come as a set, so
 * the text follows a fixed order however they were asked for. The site's name is escaped before it
 * is placed between the bold tags.
 */
#include <gtest/gtest.h>

#include "web/SitePermissionWording.h"

using namespace korvalin;

namespace {

using P = SitePermission;

TEST(SitePermissionWording, NamesWhatIsAskedInAFixedOrderWithItsSymbol) {
    struct Case {
        std::set<P> permissions;
        const char* use;
        const char* symbol;
    };
    // Two uses are joined by "and", longer lists take commas. Each group listed has the camera
    // symbol, even location with notifications, and notifications lose their verb "show" in
    // company. An empty set still gives a text and a symbol.
    const Case cases[] = {
        {{P::notifications}, "show notifications", "preferences-system-notifications-symbolic"},
        {{P::camera}, "use your camera", "camera-web-symbolic"},
        {{P::microphone}, "use your microphone", "audio-input-microphone-symbolic"},
        {{P::location}, "use your location", "find-location-symbolic"},
        {{P::microphone, P::camera}, "use your camera and microphone", "camera-web-symbolic"},
        {{P::notifications, P::location}, "use your location and notifications", "camera-web-symbolic"},
        {{P::location, P::microphone, P::camera}, "use your camera, microphone, and location", "camera-web-symbolic"},
        {{P::camera, P::microphone, P::location, P::notifications},
         "use your camera, microphone, location, and notifications", "camera-web-symbolic"},
        {{}, "use your ", "dialog-question-symbolic"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(requestedUse(c.permissions), c.use);
        // promptSymbol returns a C string, so the text has to be compared, not the pointer.
        EXPECT_STREQ(promptSymbol(c.permissions), c.symbol) << c.use;
    }
}

TEST(SitePermissionWording, ThePromptShowsTheSiteInBoldAndNeverAsMarkup) {
    EXPECT_EQ(promptMarkup("maps.example", {P::location}), "<b>maps.example</b> wants to use your location");
    EXPECT_EQ(promptMarkup("a&b<i>.example", {P::notifications}),
              "<b>a&amp;b&lt;i&gt;.example</b> wants to show notifications");
}

}  // namespace
