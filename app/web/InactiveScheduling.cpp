/*
 * Goes through WebKit's feature list and sets the two switches that slow down hidden pages,
 * leaving every other feature as it is.
 */
#include "web/InactiveScheduling.h"

#include <string_view>

namespace korvalin {

void applyInactiveSchedulingPolicy(WebKitSettings* settings, InactiveSchedulingPolicy policy) {
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        std::string_view identifier = webkit_feature_get_identifier(feature);
        if (identifier != "HiddenPageDOMTimerThrottling" && identifier != "HiddenPageCSSAnimationSuspension") continue;
        // `standard` and `suspend` both restore the engine's default, so either one undoes an
        // earlier `none`.
        bool throttled = policy == InactiveSchedulingPolicy::none ? false : webkit_feature_get_default_value(feature);
        webkit_settings_set_feature_enabled(settings, feature, throttled);
    }
    // The list is ours to release, and `identifier` points into it, so this comes after the loop.
    webkit_feature_list_unref(features);
}

}  // namespace korvalin
