/*
 * Clones a view's WebKit settings by walking the GObject properties and then WebKit's feature
 * list, so settings a newer library adds are carried over without being named here.
 */
#include "web/SettingsCopy.h"

namespace korvalin {

GObjectRef<WebKitSettings> copiedSettings(WebKitSettings* settings) {
    auto copy = GObjectRef<WebKitSettings>::adopt(webkit_settings_new());
    guint count = 0;
    GParamSpec** properties = g_object_class_list_properties(G_OBJECT_GET_CLASS(settings), &count);
    for (guint i = 0; i < count; ++i) {
        GParamSpec* property = properties[i];
        const GParamFlags flags = property->flags;
        // Construct-only properties can no longer be set on the finished copy, and GObject warns
        // when a property is read or written without the matching flag.
        if (!(flags & G_PARAM_READABLE) || !(flags & G_PARAM_WRITABLE) || (flags & G_PARAM_CONSTRUCT_ONLY) ||
            (flags & G_PARAM_DEPRECATED))
            continue;
        GValue value = G_VALUE_INIT;
        g_value_init(&value, property->value_type);
        g_object_get_property(G_OBJECT(settings), property->name, &value);
        g_object_set_property(G_OBJECT(copy.get()), property->name, &value);
        g_value_unset(&value);
    }
    // Frees only the array; the GParamSpecs in it belong to the class.
    g_free(properties);
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        webkit_settings_set_feature_enabled(copy.get(), feature, webkit_settings_get_feature_enabled(settings, feature));
    }
    webkit_feature_list_unref(features);
    return copy;
}

}  // namespace korvalin
