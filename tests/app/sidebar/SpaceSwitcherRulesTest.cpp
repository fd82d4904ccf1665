/*
 * Checks the texts and decisions behind the Space switcher: what deleting a Space says, when
 * moving a tab to another Space asks first, and what a Space's icon shows. Spaces are built in
 * memory from fixtures and passed to the rules, so no store is opened. Moves depend on comparing
 * the target's Profile with the active Space's.
 */
#include <gtest/gtest.h>

#include "sidebar/SpaceAlerts.h"
#include "sidebar/SpaceIconFace.h"
#include "support/ModelFixtures.h"

namespace korvalin {
namespace {

using namespace korvalin::fixtures;

TEST(SpaceAlertsTest, DeletionMessageListsEachPinnedItemOnItsOwnLine) {
    Space space = makeSpace();
    // With only unpinned tabs the message names none of them and leaves out the whole Pinned Tabs
    // part.
    space.unpinnedItems = {tabItem(makeTab("https://news.example/", "News"))};
    EXPECT_EQ(SpaceAlerts::deletionMessage(space), "Its Unpinned Tabs move to the Archive.");

    // A split counts as one pinned item, so its two titles share a line, joined by " | ".
    space.pinnedItems = {tabItem(makePinnedTab("https://mail.example/", "Mail")),
                         splitItem({makePinnedTab("https://docs.example/", "Docs"),
                                    makePinnedTab("https://calendar.example/", "Calendar")})};
    EXPECT_EQ(SpaceAlerts::deletionMessage(space),
              "These Pinned Tabs will be discarded:\n"
              "• Mail\n"
              "• Docs | Calendar\n"
              "\n"
              "Its Unpinned Tabs move to the Archive.");
}

TEST(SpaceAlertsTest, AlertsNameTheSpaceAndTheTargetsProfile) {
    Space work = makeSpace(UUID::random(), "Work");
    AlertText deletion = SpaceAlerts::deleteAlert(work);
    EXPECT_EQ(deletion.message, "Delete “Work”?");
    EXPECT_EQ(deletion.buttons, (std::vector<std::string>{"Delete Space", "Cancel"}));
    // This is an index into the buttons: 0 marks "Delete Space". The move alert has no such button
    // and leaves it empty.
    EXPECT_EQ(deletion.destructiveButton, 0u);

    AlertText move = SpaceAlerts::moveAlert(work, "Office");
    EXPECT_EQ(move.message, "Move to “Work”?");
    EXPECT_EQ(move.informativeText,
              "“Work” uses the Profile “Office”, so the Tab reloads there with that Profile's logins and website "
              "data. You may need to log in again.");
    EXPECT_EQ(move.buttons, (std::vector<std::string>{"Move", "Cancel"}));
    EXPECT_EQ(move.destructiveButton, std::nullopt);
}

TEST(SpaceAlertsTest, OnlyAMoveAcrossProfilesAsksAndOnlyUntilConfirmed) {
    const UUID home = UUID::random();
    // The first argument is the Profile's ID. Sharing home puts two Spaces on one Profile, while a
    // random ID gives the third its own.
    const Space active = makeSpace(home, "Active");
    const Space sameProfile = makeSpace(home, "Same");
    const Space otherProfile = makeSpace(UUID::random(), "Other");
    struct Case {
        const Space& target;
        std::optional<bool> confirmed;
        bool asks;
    };
    // An earlier answer of false asks again, just as no answer does; only true silences the
    // question. Within one Profile the answer plays no part.
    const Case cases[] = {
        {sameProfile, std::nullopt, false}, {sameProfile, false, false}, {otherProfile, std::nullopt, true},
        {otherProfile, false, true},        {otherProfile, true, false}, {active, std::nullopt, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SpaceAlerts::moveNeedsConfirmation(c.target, active, c.confirmed), c.asks)
            << c.target.name << " " << (c.confirmed ? (*c.confirmed ? "true" : "false") : "absent");
}

TEST(SpaceIconFaceTest, ShowsTheEmojiOrTheUpperCasedInitialAndTheFirstNineKeys) {
    auto space = [](std::string name, std::optional<std::string> emoji) {
        Space made = makeSpace(UUID::random(), std::move(name));
        made.emoji = std::move(emoji);
        return made;
    };
    struct Case {
        Space space;
        std::size_t position;
        SpaceIconFace face;
    };
    // Positions count from 0 and keys from 1, so position 8 shows Alt+9 and position 9 has no key
    // in its tooltip. The "é" takes more than one byte in UTF-8, so the initial must be a whole
    // character, not the first byte. An empty name gives an empty face, and its tooltip begins
    // with the space before the key. The flag is true just for the emoji.
    const Case cases[] = {
        {space("Work", std::nullopt), 0, {"W", false, "Work (Alt+1)"}},
        {space("Home", "🏡"), 1, {"🏡", true, "Home (Alt+2)"}},
        {space("ébauches", std::nullopt), 2, {"É", false, "ébauches (Alt+3)"}},
        {space("", std::nullopt), 3, {"", false, " (Alt+4)"}},
        {space("Ninth", std::nullopt), 8, {"N", false, "Ninth (Alt+9)"}},
        {space("Tenth", std::nullopt), 9, {"T", false, "Tenth"}},
    };
    for (const Case& c : cases) EXPECT_EQ(SpaceIconFace::of(c.space, c.position), c.face) << c.space.name;
}

}  // namespace
}  // namespace korvalin
