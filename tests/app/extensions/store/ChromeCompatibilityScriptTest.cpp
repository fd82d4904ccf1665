/*
 * Evaluates the compatibility script from the compiled-in resources in a bare JavaScriptCore
 * context and checks that korvalinManagedStorage acts as a storage area with nothing in it. One
 * context serves the whole test, so each run() sees the globals that earlier ones left.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <string>

extern "C" GResource* korvalin_extensions_get_resource(void);

namespace korvalin {
namespace {

// A missing resource gives an empty string, which the test asserts against. The text is copied
// before the bytes are released.
std::string resource(const char* path) {
    GBytes* bytes = g_resource_lookup_data(korvalin_extensions_get_resource(), path, G_RESOURCE_LOOKUP_FLAGS_NONE,
                                           nullptr);
    if (!bytes) return {};
    gsize size = 0;
    auto data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string text(data, size);
    g_bytes_unref(bytes);
    return text;
}

// Runs a script and gives its value as text; an exception fails the test.
std::string run(JSCContext* context, const std::string& script) {
    JSCValue* value = jsc_context_evaluate(context, script.c_str(), -1);
    // Cleared so that the next run isn't blamed for this exception.
    if (auto exception = jsc_context_get_exception(context)) {
        ADD_FAILURE() << jsc_exception_report(exception);
        jsc_context_clear_exception(context);
    }
    char* text = value ? jsc_value_to_string(value) : nullptr;
    std::string result = text ? text : "";
    g_free(text);
    if (value) g_object_unref(value);
    return result;
}

TEST(ChromeCompatibilityScriptTest, AnswersManagedStorageAsAnEmptyArea) {
    auto script = resource("/io/korvalin/Browser/extensions/ChromeCompatibility.js");
    ASSERT_FALSE(script.empty());
    JSCContext* context = jsc_context_new();
    run(context, script);
    run(context, script);  // a page may load it twice

    run(context, R"(
        var seen = [];
        korvalinManagedStorage.get("policy", (items) => seen.push(JSON.stringify(items)));
        korvalinManagedStorage.get((items) => seen.push(JSON.stringify(items)));
        korvalinManagedStorage.get(null).then((items) => seen.push(JSON.stringify(items)));
        korvalinManagedStorage.getBytesInUse(null, (bytes) => seen.push(bytes));
        korvalinManagedStorage.onChanged.addListener(() => {});
    )");
    // The promise form is called third but answers last: its callback waits until the script has
    // finished, while the callback forms answer at once.
    EXPECT_EQ(run(context, "seen.join(' ')"), "{} {} 0 {}");
    // The assignment must have no effect and must not throw either, since an exception would fail
    // the test in run().
    EXPECT_EQ(run(context, "korvalinManagedStorage = 1; typeof korvalinManagedStorage.get"), "function");
    g_object_unref(context);
}

}  // namespace
}  // namespace korvalin
