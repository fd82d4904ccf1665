/*
 * Takes the compatibility script from ChromeWebStoreClient and evaluates it in a bare
 * JavaScriptCore context, where korvalinManagedStorage must answer like an empty storage area. The
 * context is kept across all run() calls, so the array filled by one script can be read by the
 * next.
 */
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <string>

#include "extensions/webstore/ChromeWebStoreClient.h"

namespace korvalin {
namespace {

// Runs a script and gives its value as text; an exception fails the test.
std::string run(JSCContext* context, const std::string& script) {
    JSCValue* value = jsc_context_evaluate(context, script.c_str(), -1);
    // The pending exception is reported and then cleared, or the next run() would find it again.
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
    auto script = ChromeWebStoreClient::compatibilityScript();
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
    // The last {} belongs to the promise, whose callback runs only after the script's own
    // statements, so the byte count 0 gets ahead of it.
    EXPECT_EQ(run(context, "seen.join(' ')"), "{} {} 0 {}");
    // Assigning to the global leaves the object in place and raises no exception.
    EXPECT_EQ(run(context, "korvalinManagedStorage = 1; typeof korvalinManagedStorage.get"), "function");
    g_object_unref(context);
}

}  // namespace
}  // namespace korvalin
