/*
 * Runs NativeHost with real child processes and a fake port, to check the relaying of messages and
 * every way a connection ends. A test posts as the extension would, turns the main loop with
 * runUntil, and reads the replies from port->received. When the connection ends, the callback
 * given in start() counts it and drops the fixture's reference, so `endings` and `host` show
 * together whether it ended exactly once.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <csignal>
#include <fstream>

#include "app/extensions/native/FakeMessagePort.h"
#include "base/Error.h"
#include "extensions/native/NativeHost.h"
#include "gui/MainLoop.h"
#include "support/TempFolder.h"

namespace korvalin {
namespace {

using apptest::FakeMessagePort;
using apptest::TempFolder;
using guitest::runUntil;
using Json = nlohmann::json;

class NativeHostTest : public ::testing::Test {
protected:
    // Writing to a host that has already exited would otherwise kill the whole test process with
    // SIGPIPE.
    void SetUp() override { std::signal(SIGPIPE, SIG_IGN); }

    void start(const std::filesystem::path& program = KORVALIN_ECHO_HOST) {
        host = NativeHost::start(program, "chrome-extension://abc/", port, [this] {
            ++endings;
            // This reference is dropped while the host is still calling back, so NativeHost must
            // cope with losing it at that moment.
            host.reset();  // as the manager drops its entry
        }, Logger([this](LogLevel, std::string_view category, std::string_view message) {
            logged.push_back(std::string(category) + ": " + std::string(message));
        }));
    }
    // The echo host's process id, from its answer to a first message.
    pid_t pid() {
        // To be called before any other reply has arrived, since the wait ends as soon as
        // `received` holds something. On a timeout it gives 0, which callers must reject, because
        // kill() takes 0 to mean the caller's own process group.
        port->post("pid?");
        EXPECT_TRUE(runUntil([&] { return !port->received.empty(); }));
        return port->received.empty() ? 0 : port->received.back()["pid"].get<pid_t>();
    }
    // Signal 0 delivers nothing and only tests for existence. An exited child that has not been
    // reaped still exists, so this also waits for the reaping.
    static bool gone(pid_t pid) { return kill(pid, 0) != 0; }

    std::shared_ptr<FakeMessagePort> port = std::make_shared<FakeMessagePort>("io.korvalin.echo");
    std::shared_ptr<NativeHost> host;
    int endings = 0;
    std::vector<std::string> logged;
};

TEST_F(NativeHostTest, MessagesGoBothWaysInOrderWithTheOriginAsOnlyArgument) {
    start();
    for (int i = 0; i < 50; ++i) port->post({{"n", i}});
    port->post(nullptr);  // no message: nothing is written
    ASSERT_TRUE(runUntil([&] { return port->received.size() == 50; }));
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(port->received[i]["message"], (Json{{"n", i}}));
        EXPECT_EQ(port->received[i]["argv"], Json::array({"chrome-extension://abc/"}));
    }
    // Fragments are values; text that is not JSON arrives as no message.
    port->post({{"raw", "\"just text\""}});
    port->post({{"raw", "42"}});
    port->post({{"raw", "not json"}});
    port->post({{"raw", ""}});
    // Four more replies after the first 50. Index 50 being "just text" also shows that the null
    // posted earlier produced no reply.
    ASSERT_TRUE(runUntil([&] { return port->received.size() == 54; }));
    EXPECT_EQ(port->received[50], Json("just text"));
    EXPECT_EQ(port->received[51], Json(42));
    EXPECT_EQ(port->received[52], Json(nullptr));
    EXPECT_EQ(port->received[53], Json(nullptr));
    EXPECT_EQ(endings, 0);
}

TEST_F(NativeHostTest, ExtensionDisconnectTerminatesTheHostOnce) {
    start();
    auto process = pid();
    ASSERT_GT(process, 0);
    port->disconnectFromExtension();
    // No main loop turn comes before these checks: the ending is reported within the disconnect
    // call, while the process itself goes later.
    EXPECT_EQ(endings, 1);
    EXPECT_EQ(port->disconnects, 1);
    EXPECT_EQ(host, nullptr);
    EXPECT_TRUE(runUntil([&] { return gone(process); }));
    // Late events change nothing, also once all they could have started has run.
    port->disconnectFromExtension();
    port->post("late");
    // Runs whatever is ready without blocking, and stops when nothing is left.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_EQ(endings, 1);
    EXPECT_EQ(port->disconnects, 1);
    EXPECT_EQ(port->received.size(), 1u);  // the answer to "pid?" alone
}

TEST_F(NativeHostTest, HostExitingEndsThePort) {
    start();
    // Here the process ends by itself, and the port must learn of it without any disconnect from
    // the extension.
    port->post({{"exit", true}});
    ASSERT_TRUE(runUntil([&] { return endings == 1; }));
    EXPECT_EQ(port->disconnects, 1);
    EXPECT_TRUE(port->received.empty());
}

TEST_F(NativeHostTest, OversizedMessagesAreDroppedAndTheConnectionStays) {
    start();
    // As JSON this takes maxMessage + 2 bytes, so it tests the very edge of the limit.
    port->post(std::string(NativeHost::maxMessage, 'x'));  // with its quotes, just over the limit
    port->post("after");
    ASSERT_TRUE(runUntil([&] { return port->received.size() == 1; }));
    EXPECT_EQ(port->received[0]["message"], "after");
    EXPECT_EQ(logged, std::vector<std::string>{"NativeHost: Relaying a native message failed: The message is larger "
                                               "than 64 MiB."});
    EXPECT_EQ(endings, 0);
}

TEST_F(NativeHostTest, UndeliverableMessagesAreLogged) {
    start();
    // The fake port still records the reply but reports this error for it, and such a failure must
    // not end the connection.
    port->deliveryError = "The port is closed.";
    port->post(1);
    ASSERT_TRUE(runUntil([&] { return !logged.empty(); }));
    EXPECT_EQ(logged[0], "NativeHost: Relaying a native message failed: The port is closed.");
    EXPECT_EQ(endings, 0);
}

// A host that never reads its input and ignores SIGTERM: the browser must
// neither wait for it nor leave it running.
TEST_F(NativeHostTest, AHostThatNeverReadsLosesItsPortAndIsKilled) {
    TempFolder folder;
    auto pidFile = folder / "pid";
    // An ignored signal stays ignored across exec, and exec keeps the process id, so the written
    // id is that of a sleep that disregards SIGTERM. The id is written to another name and then
    // moved, so the file is complete as soon as it exists.
    auto program = folder.write("stuck-host", "#!/bin/sh\ntrap '' TERM\necho $$ > '" + pidFile.string() +
                                                  ".new'\nmv '" + pidFile.string() + ".new' '" + pidFile.string() +
                                                  "'\nexec sleep 600\n");
    chmod(program.c_str(), 0755);
    struct Flood {
        std::size_t messageSize;
        std::size_t mostPosts;  // enough to pass the bound
    };
    // The queue is bounded in bytes and in frames, and each flood aims at one of them. Messages of
    // 1 MiB reach the byte bound in few posts: a bound of 8 MiB, say, would allow 8 + 2 = 10.
    // Messages of 8 characters are meant to reach the frame bound first.
    for (auto flood : {Flood{1024 * 1024, NativeHost::maxWaitingBytes / (1024 * 1024) + 2},
                       Flood{8, NativeHost::maxWaitingFrames + 2}}) {
        SCOPED_TRACE(flood.messageSize);
        // Otherwise the second round would find the first round's file and read the id of a
        // process already gone.
        std::filesystem::remove(pidFile);
        port = std::make_shared<FakeMessagePort>("io.korvalin.stuck");
        endings = 0;
        start(program);
        ASSERT_TRUE(runUntil([&] { return std::filesystem::exists(pidFile); }));
        pid_t process = 0;
        std::ifstream(pidFile) >> process;
        ASSERT_GT(process, 0);
        // Each post returns at once; the queue's bound ends the connection.
        std::string message(flood.messageSize, 'x');
        std::size_t posts = 0;
        // The main loop is not turned here, so the disconnect has to come from within post()
        // itself. The count stops the loop if it never does.
        while (port->disconnects == 0 && posts < flood.mostPosts) {
            port->post(message);
            ++posts;
        }
        EXPECT_EQ(port->disconnects, 1);
        EXPECT_EQ(port->disconnectError, std::optional<std::string>(NativeHost::notReadingError));
        EXPECT_EQ(endings, 1);
        EXPECT_EQ(host, nullptr);
        // SIGTERM is ignored; SIGKILL follows after the grace time.
        EXPECT_TRUE(runUntil([&] { return gone(process); }));
    }
}

TEST_F(NativeHostTest, AProgramThatCannotStartThrows) {
    // The exception leaves start() before `host` is assigned, and the port is left for the caller
    // to deal with.
    EXPECT_THROW(start("/nonexistent/host"), Error);
    EXPECT_EQ(endings, 0);
    EXPECT_EQ(port->disconnects, 0);
}

}  // namespace
}  // namespace korvalin
