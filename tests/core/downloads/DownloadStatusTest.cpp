/*
 * Checks the line of text that downloadStatus makes from a Download. While running it gives the
 * received size and, if known, the expected one; when finished it gives the size and the source
 * host; a failed or cancelled download gets a single word.
 */
#include <gtest/gtest.h>

#include "downloads/DownloadStatus.h"
#include "support/ModelFixtures.h"

using namespace korvalin;
using korvalin::fixtures::url;
using State = Download::State;

TEST(DownloadStatusTest, SaysProgressSizeAndHostOrHowTheDownloadEnded) {
    // A missing from value leaves the download without a source address, which must drop the host
    // part and its dash.
    auto download = [](State state, std::int64_t received, std::optional<std::int64_t> expected,
                       std::optional<const char*> from) {
        return Download{.id = UUID::random(),
                        .sourceURL = from ? std::optional(url(*from)) : std::nullopt,
                        .fileURL = url("file:///home/me/Downloads/report.pdf"),
                        .state = state,
                        .receivedBytes = received,
                        .expectedBytes = expected};
    };
    struct Case {
        Download download;
        std::string expected;
    };
    // Sizes are written as the desktop writes them: a no-break space before kB, MB and the like.
    for (const Case& c : {
             // Units are decimal: 1048576 bytes is 1.048 million and reads 1.0 MB, while 2097152
             // reads 2.1 MB. A finished download with no expected size shows the received bytes,
             // and a data address has no host to show.
             Case{download(State::downloading, 1048576, 2097152, "https://files.example/r.pdf"), "1.0\u00a0MB of 2.1\u00a0MB"},
             Case{download(State::downloading, 1500, std::nullopt, "https://files.example/r.pdf"), "1.5\u00a0kB"},
             Case{download(State::downloading, 0, 10, std::nullopt), "0 bytes of 10 bytes"},
             Case{download(State::finished, 2097152, 2097152, "https://files.example/r.pdf"),
                  "2.1\u00a0MB \u2014 files.example"},
             // The host as the address writes it, still percent-encoded.
             Case{download(State::finished, 2000, std::nullopt, "https://xn--bcher-kva.example/b"),
                  "2.0\u00a0kB \u2014 xn--bcher-kva.example"},
             Case{download(State::finished, 2097152, 2097152, std::nullopt), "2.1\u00a0MB"},
             Case{download(State::finished, 12, 12, "data:text/plain,hello"), "12 bytes"},
             Case{download(State::failed, 100, 200, "https://files.example/r.pdf"), "Failed"},
             Case{download(State::cancelled, 100, 200, "https://files.example/r.pdf"), "Cancelled"},
         }) {
        EXPECT_EQ(downloadStatus(c.download), c.expected) << c.expected;
    }
}
