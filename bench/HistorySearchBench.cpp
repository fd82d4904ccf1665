// History search over large Profile databases. The databases are generated once
// (fixed seed) under /tmp and reused by later runs. Each benchmark reports, besides
// Google Benchmark's own time, the mean and the 95th percentile of single searches
// over a rotating set of queries of one kind, and the mean against the same
// ranking statement run on a plain connection to the file (x_plain), each
// query raced on both in turn.
//
//   build/bench/core_bench --benchmark_filter=HistorySearch

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "storage/Connection.h"
#include "storage/Database.h"
#include "storage/HistorySearch.h"
#include "storage/ProfileDatabase.h"

using namespace korvalin;

namespace {

// Words that pages are often titled with, followed by made-up ones, so that the
// vocabulary has a long tail like real titles do.
const std::vector<std::string>& vocabulary() {
    static const std::vector<std::string> words = [] {
        // The order matters: WordPicker takes a word's position as its rank, so "home" is drawn
        // most often and "ideas" is the last of the 136 listed words. A word listed twice, like
        // "home", gets the chances of both ranks.
        std::vector<std::string> list{
            "home",     "news",      "search",   "login",   "video",   "watch",    "the",     "and",        "for",
            "with",     "how",       "to",       "best",    "new",     "free",     "online",  "page",       "blog",
            "post",     "account",   "settings", "docs",    "guide",   "review",   "reviews", "world",      "sports",
            "weather",  "music",     "movies",   "shop",    "cart",    "sale",     "deals",   "product",    "products",
            "support",  "help",      "forum",    "issue",   "issues",  "pull",     "request", "release",    "notes",
            "api",      "reference", "tutorial", "learn",   "course",  "recipe",   "recipes", "travel",     "hotel",
            "flights",  "map",       "maps",     "mail",    "inbox",   "calendar", "photos",  "drive",      "share",
            "profile",  "community", "events",   "jobs",    "careers", "about",    "contact", "pricing",    "download",
            "install",  "update",    "linux",    "desktop", "browser", "python",   "rust",    "javascript", "react",
            "design",   "data",      "science",  "health",  "food",    "garden",   "car",     "cars",       "bank",
            "finance",  "market",    "stocks",   "crypto",  "game",    "games",    "player",  "team",       "league",
            "score",    "live",      "stream",   "radio",   "podcast", "episode",  "season",  "series",     "book",
            "books",    "library",   "wiki",     "history", "city",    "country",  "school",  "university", "student",
            "research", "paper",     "journal",  "photo",   "camera",  "phone",    "laptop",  "tv",         "home",
            "kitchen",  "house",     "rent",     "buy",     "sell",    "price",    "compare", "top",        "list",
            "ideas",
        };
        const std::vector<std::string> syllables{"ka", "lo", "mi", "ne", "ra", "su", "ti", "vo", "ba", "de",
                                                 "fi", "go", "ha", "ju", "ke", "la", "mo", "nu", "pe", "qui",
                                                 "ri", "sa", "to", "ul", "ve", "wa", "xi", "yo", "ze", "an",
                                                 "er", "in", "on", "us", "ch", "st", "tr", "pl", "br", "gr"};
        // The seed is fixed because the databases outlive the run: queriesOf has to yield the same
        // words that fill once wrote into them.
        std::mt19937_64 random(7);
        std::uniform_int_distribution<std::size_t> syllable(0, syllables.size() - 1);
        std::uniform_int_distribution<int> length(2, 4);
        // Two to four syllables give 4 to 12 lowercase letters, as "qui" has three. Repeats are
        // not filtered out, so the 20,000 entries need not be distinct.
        while (list.size() < 20'000) {
            std::string word;
            for (int i = length(random); i > 0; --i) word += syllables[syllable(random)];
            list.push_back(word);
        }
        return list;
    }();
    return words;
}

// Zipf-like choice of a word: a few words are everywhere, most are rare.
class WordPicker {
public:
    // Builds the running sums of 1/rank: 1, 1.5, 1.833 and so on. The width of a step is the
    // chance of its word, so the first is drawn twice as often as the second.
    WordPicker() {
        double total = 0;
        for (std::size_t rank = 1; rank <= vocabulary().size(); ++rank) {
            total += 1.0 / static_cast<double>(rank);
            cumulative_.push_back(total);
        }
    }
    // Draws a point up to the total and takes the first sum that reaches it: 1.2 passes over 1 and
    // stops at 1.5, index 1, "news". The last sum bounds the draw, so a word is always found.
    const std::string& operator()(std::mt19937_64& random) const {
        std::uniform_real_distribution<double> point(0, cumulative_.back());
        auto found = std::lower_bound(cumulative_.begin(), cumulative_.end(), point(random));
        return vocabulary()[static_cast<std::size_t>(found - cumulative_.begin())];
    }

private:
    std::vector<double> cumulative_;
};

// Both the visit times written by fill and the searches count from this fixed moment, so a
// database kept from an earlier run still has the same ages.
const Date benchNow = Date{780'000'000};

// Puts each digit in front of the ones before it: 1000 is 27 * 36 + 28, so "s" comes first and
// then "r", giving "rs". The loop runs at least once, so 0 gives "0" and not an empty string.
std::string base36(std::uint64_t number) {
    std::string text;
    do {
        text.insert(text.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[number % 36]);
        number /= 36;
    } while (number > 0);
    return text;
}

// Expects an empty table. All draws come from one generator in a fixed order, so an added or moved
// draw changes the rows generated after it.
void fill(const ProfileDatabase& database, std::int64_t entries) {
    std::mt19937_64 random(42);
    WordPicker pick;
    std::vector<std::string> sites;
    const std::vector<std::string> endings{".com", ".org", ".net", ".io", ".de", ".co.uk"};
    for (int i = 0; i < 3000; ++i) {
        std::string host = (i % 3 == 0 ? "www." : "") + pick(random);
        if (i % 2 == 0) (host += '-') += pick(random);
        sites.push_back("https://" + host + endings[static_cast<std::size_t>(i) % endings.size()]);
    }
    // Most pages come from a few sites.
    std::vector<double> siteWeights;
    // The weights need not add up to 1, as discrete_distribution scales them. The first of the
    // 3,000 sites gets about 12% of the pages.
    for (std::size_t rank = 1; rank <= sites.size(); ++rank) siteWeights.push_back(1.0 / static_cast<double>(rank));
    std::discrete_distribution<std::size_t> site(siteWeights.begin(), siteWeights.end());
    std::uniform_int_distribution<int> titleLength(2, 7), pathLength(1, 3);
    // Gives 0 for about 35% of the pages and 1.9 on average; the insert adds 1, so every page has
    // at least one visit.
    std::geometric_distribution<int> extraVisits(0.35);
    std::exponential_distribution<double> ageInDays(1.0 / 60.0);

    database.queue().write([&](Connection& db) {
        auto insert =
            db.prepare("INSERT INTO historyEntry (url, pageTitle, visitCount, lastVisitedAt) VALUES (?, ?, ?, ?)");
        for (std::int64_t n = 0; n < entries; ++n) {
            std::string address = sites[site(random)];
            for (int i = pathLength(random); i > 0; --i) (address += '/') += pick(random);
            (address += '-') += base36(static_cast<std::uint64_t>(n));  // every page its own address
            std::string title;
            for (int i = titleLength(random); i > 0; --i) {
                const std::string& word = pick(random);
                if (!title.empty()) title += ' ';
                title += word;
                // The sizes are equal only after the first word, as later ones follow a space. The
                // shift to upper case relies on every vocabulary word starting with a letter from
                // a to z.
                if (title.size() == word.size()) title[0] = static_cast<char>(title[0] - 'a' + 'A');
            }
            // Days become seconds here. Ages average about 60 days, and the few beyond 400 are all
            // set to 400.
            double age = std::min(ageInDays(random), 400.0) * 86'400;
            insert.execute(Values{address, title, 1 + extraVisits(random), benchNow.adding(-age).databaseText()});
        }
    });
}

// Has to stay the same between runs: the database file is located by this ID and nextToOf, both
// for ProfileDatabase and for the plain connection.
const UUID benchProfile = *UUID::parse("4B0E3A1C-5D2F-4E6A-9B7C-8D9E0F1A2B3C");

// Each size has a folder of its own, so databaseOf can remove one whole folder without touching
// the other size's data.
std::filesystem::path nextToOf(std::int64_t entries) {
    return std::filesystem::path("/tmp") / ("korvalin-history-bench-" + std::to_string(entries)) / "app.sqlite";
}

// Opens or generates each size once per process; the returned reference stays valid because a map
// does not move its elements. Only the row count is checked, so after a change to fill or the
// vocabulary the folders under /tmp must be deleted by hand.
const ProfileDatabase& databaseOf(std::int64_t entries) {
    static std::map<std::int64_t, ProfileDatabase> opened;
    if (auto found = opened.find(entries); found != opened.end()) return found->second;
    auto nextTo = nextToOf(entries);
    auto folder = nextTo.parent_path();
    auto profile = benchProfile;
    {
        auto database = ProfileDatabase::open(profile, nextTo);
        auto stored = database.queue().read(
            [](Connection& db) { return db.queryValue<std::int64_t>("SELECT count(*) FROM historyEntry"); });
        // A new file has 0 rows and is filled at once. Any other count, such as one left by a
        // different fill, means starting over from an empty folder.
        if (stored != entries) {
            if (stored != 0) {
                database = ProfileDatabase::inMemory();  // let go of the file before removing it
                std::filesystem::remove_all(folder);
                database = ProfileDatabase::open(profile, nextTo);
            }
            fill(database, entries);
        }
        opened.emplace(entries, database);
    }
    return opened.at(entries);
}

enum class QueryKind { oneLetter, twoLetters, threeLetters, twoWords };

// Gives 26 queries for one letter and 40 for the other kinds, the same ones at each call; the
// registration below relies on that count for its iterations.
std::vector<std::string> queriesOf(QueryKind kind) {
    std::vector<std::string> queries;
    const auto& words = vocabulary();
    switch (kind) {
        case QueryKind::oneLetter:
            for (char c = 'a'; c <= 'z'; ++c) queries.push_back(std::string(1, c));
            break;
        case QueryKind::twoLetters:
        case QueryKind::threeLetters: {
            std::size_t length = kind == QueryKind::twoLetters ? 2 : 3;
            // Prefixes of common words and of rarer ones.
            for (std::size_t i = 0; queries.size() < 40; i += 7) {
                // Starts with "home" and "and", and passes the 136 listed words about halfway.
                // Words that are too short are skipped, and made-up ones always have at least four
                // letters.
                if (words[i].size() >= length) queries.push_back(words[i].substr(0, length));
            }
            break;
        }
        case QueryKind::twoWords:
            // A whole word and the start of the next one, as typed.
            for (std::size_t i = 0; queries.size() < 40; i += 5) {
                // For i = 0 this is word 3, giving "home log"; for i = 5 it is word 68, giving
                // "watch abo". The modulus keeps the second word among the first 400.
                const auto& second = words[(i * 13 + 3) % 400];
                queries.push_back(words[i] + " " + second.substr(0, std::min<std::size_t>(second.size(), 3)));
            }
            break;
    }
    return queries;
}

// The benchmark's own time covers both searches of an iteration; only the counters tell them
// apart.
void searchHistory(benchmark::State& state, std::int64_t entries, QueryKind kind) {
    const ProfileDatabase& database = databaseOf(entries);
    auto queries = queriesOf(kind);
    // One pass to bring the pages into the cache.
    for (const auto& query : queries) benchmark::DoNotOptimize(database.searchHistoryNow(query, 12, benchNow));

    // The same statement on a plain connection to the file, with SQLite's
    // default settings: what the Profile database's own settings are weighed against.
    Database plain = Database::open(ProfileDatabase::file(benchProfile, nextToOf(entries)).string());
    // Takes the same limit arguments as the Profile search. Building the pattern is part of the
    // timed call, and the query must be one that historyPattern returns a pattern for.
    auto plainSearch = [&](const std::string& query) {
        std::string pattern = *ProfileDatabase::historyPattern(query);
        return plain.read([&](Connection& db) { return HistorySearch::read(db, pattern, 12, benchNow); });
    };
    // A connection has its own page cache, so the pass above did not warm this one.
    for (const auto& query : queries) benchmark::DoNotOptimize(plainSearch(query));

    // Each query runs on both, in alternating order, so that the load of the
    // machine falls on both alike.
    std::vector<double> milliseconds, plainMilliseconds;
    std::size_t next = 0;
    double results = 0;
    // The result is destroyed before the clock is read again, so freeing it counts too.
    auto time = [](auto&& search) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(search());
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    for (auto _ : state) {
        const auto& query = queries[next % queries.size()];
        auto ours = [&] {
            auto found = database.searchHistoryNow(query, 12, benchNow);
            results += static_cast<double>(found.size());
            return found;
        };
        auto theirs = [&] { return plainSearch(query); };
        // `query` was bound before this increment, so both searches use the same one.
        if (next++ % 2 == 0) {
            milliseconds.push_back(time(ours));
            plainMilliseconds.push_back(time(theirs));
        } else {
            plainMilliseconds.push_back(time(theirs));
            milliseconds.push_back(time(ours));
        }
    }
    auto mean = [](const std::vector<double>& values) {
        double sum = 0;
        for (double value : values) sum += value;
        return sum / static_cast<double>(values.size());
    };
    std::sort(milliseconds.begin(), milliseconds.end());
    // With 400 samples this is index 380, which leaves 19 slower ones. It needs the sorted order,
    // as does max_ms.
    auto p95 = milliseconds[std::min(milliseconds.size() - 1, static_cast<std::size_t>(0.95 * milliseconds.size()))];
    double plainMean = mean(plainMilliseconds);
    state.counters["mean_ms"] = mean(milliseconds);
    state.counters["p95_ms"] = p95;
    state.counters["max_ms"] = milliseconds.back();
    state.counters["results"] = results / static_cast<double>(milliseconds.size());
    state.counters["plain_ms"] = plainMean;
    // Below 1 the Profile database is faster than the plain connection. mean_ms has to be set
    // before it is read here.
    state.counters["x_plain"] = state.counters["mean_ms"] / plainMean;
}

// The initializer registers the benchmarks before main runs; the value itself carries nothing.
// vocabulary() can be called this early because its list is built on first use.
const bool registered = [] {
    const std::vector<std::pair<QueryKind, std::string>> kinds{{QueryKind::oneLetter, "one letter"},
                                                               {QueryKind::twoLetters, "two letters"},
                                                               {QueryKind::threeLetters, "three letters"},
                                                               {QueryKind::twoWords, "two words"}};
    for (std::int64_t entries : {100'000, 1'000'000}) {
        for (const auto& [kind, name] : kinds) {
            // Every query of the kind equally often, so that the percentile speaks for all of them.
            auto rounds = entries < 1'000'000 ? 10 : 3;
            // One letter over 100,000 entries runs 10 * 26 = 260 iterations, two words over
            // 1,000,000 run 3 * 40 = 120.
            benchmark::RegisterBenchmark(("HistorySearch/" + std::to_string(entries) + "/" + name).c_str(),
                                         searchHistory, entries, kind)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(static_cast<benchmark::IterationCount>(rounds * queriesOf(kind).size()));
        }
    }
    return true;
}();

}  // namespace
