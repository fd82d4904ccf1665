/*
 * Checks the form for creating or editing a Space, and then what saving its result does to the
 * store. The form starts from a Space or blank, is changed through its fields, and result() turns
 * it into the trimmed values that SpaceEditorSheet::save takes. An unset profileID in the form
 * stands for a profile still to be made, which save has to create before a Space can use it.
 */
#include <gtest/gtest.h>

#include "support/StoreFixture.h"
#include "window/SpaceEditorForm.h"
#include "window/SpaceEditorSheet.h"

namespace korvalin {
namespace {

using namespace korvalin::storetest;

TEST(SpaceEditorFormTest, StartsFromTheSpaceOrBlankOnTheActiveProfile) {
    const UUID active = UUID::random();
    SpaceEditorForm blank = SpaceEditorForm::starting(std::nullopt, active);
    // The first field is the Space being edited. Without one the form has the titles for creating
    // and starts on the active profile.
    EXPECT_EQ(blank, (SpaceEditorForm{std::nullopt, "", "", SpaceColor::blue, active, ""}));
    EXPECT_EQ(blank.title(), "New Space");
    EXPECT_EQ(blank.confirmTitle(), "Create");

    Space home = makeSpace(UUID::random(), "Home");
    home.emoji = "🏡";
    home.color = SpaceColor::green;
    SpaceEditorForm editing = SpaceEditorForm::starting(home, active);
    // The Space's own profile wins over the active one that is passed in.
    EXPECT_EQ(editing, (SpaceEditorForm{home, "Home", "🏡", SpaceColor::green, home.profileID, ""}));
    EXPECT_EQ(editing.title(), "Edit Space");
    EXPECT_EQ(editing.confirmTitle(), "Save");
}

TEST(SpaceEditorFormTest, TheEmojiFieldKeepsOnlyItsLastCharacter) {
    // A character here is what the user sees as one, not a byte or a code point: the thumb with
    // its skin tone and the joined family are several code points each and must stay whole.
    const std::pair<std::string, std::string> cases[] = {
        {"🏡", "🏡"}, {"🏡👍🏽", "👍🏽"}, {"ab", "b"}, {"👨‍👩‍👧", "👨‍👩‍👧"}, {"", ""},
    };
    for (const auto& [typed, kept] : cases) EXPECT_EQ(SpaceEditorForm::emojiField(typed), kept) << typed;
}

TEST(SpaceEditorFormTest, ConfirmNeedsANameAndANewProfilesName) {
    struct Case {
        std::string name;
        bool newProfile;
        std::string newProfileName;
        bool enabled;
    };
    // White space alone does not count as a name. The new profile's name matters only when a new
    // profile is chosen, so "Work" passes with that name empty in the first case and fails in the
    // fourth.
    const Case cases[] = {
        {"Work", false, "", true},    {"", false, "", false},      {" \t\n ", false, "", false},
        {"Work", true, "", false},    {"Work", true, "  ", false}, {"Work", true, "Office", true},
        {"\u00a0Work", false, "", true},
    };
    for (const Case& c : cases) {
        SpaceEditorForm form = SpaceEditorForm::starting(std::nullopt, UUID::random());
        form.name = c.name;
        // An unset ID is the choice of a new profile, and it is also what makes the profile name
        // field show.
        if (c.newProfile) form.profileID.reset();
        form.newProfileName = c.newProfileName;
        EXPECT_EQ(form.canConfirm(), c.enabled) << "'" << c.name << "' '" << c.newProfileName << "'";
        EXPECT_EQ(form.showsProfileName(), c.newProfile);
    }
}

TEST(SpaceEditorFormTest, TheReloadNoteShowsOnlyWhenAnEditedSpaceChangesProfile) {
    Space home = makeSpace(UUID::random(), "Home");
    SpaceEditorForm creating = SpaceEditorForm::starting(std::nullopt, home.profileID);
    // A Space that does not exist yet has nothing to reload, whichever profile is chosen.
    creating.profileID = UUID::random();
    EXPECT_FALSE(creating.showsReloadNote());
    creating.profileID.reset();
    EXPECT_FALSE(creating.showsReloadNote());

    SpaceEditorForm editing = SpaceEditorForm::starting(home, UUID::random());
    // The active profile passed in differs from the Space's own, but the form starts on the
    // latter, so nothing has changed yet.
    EXPECT_FALSE(editing.showsReloadNote());
    editing.profileID = UUID::random();
    EXPECT_TRUE(editing.showsReloadNote());
    editing.profileID.reset();  // "New Profile…"
    EXPECT_TRUE(editing.showsReloadNote());
    // The note compares with the profile the Space has now, so choosing that one again hides it.
    editing.profileID = home.profileID;
    EXPECT_FALSE(editing.showsReloadNote());
}

TEST(SpaceEditorFormTest, TheResultIsTrimmedButTheEmojiIsKeptAsTyped) {
    SpaceEditorForm form = SpaceEditorForm::starting(std::nullopt, UUID::random());
    form.name = "  Travel \n";
    form.color = SpaceColor::teal;
    form.profileID.reset();
    form.newProfileName = " Trips ";
    // The emoji field was left empty, which becomes no emoji rather than an empty text.
    EXPECT_EQ(form.result(), (SpaceEditorResult{"Travel", std::nullopt, SpaceColor::teal, NewProfile{"Trips"}}));

    const UUID work = UUID::random();
    form.profileID = work;
    form.emoji = "✈️";
    // The name typed for a new profile is still in the form, but with an ID set it is left out of
    // the result.
    EXPECT_EQ(form.result(), (SpaceEditorResult{"Travel", "✈️", SpaceColor::teal, ExistingProfile{work}}));
}

class SpaceEditorSaveTest : public StoreTest {
protected:
    const Space& spaceNamed(const std::string& name) const {
        for (const Space& space : browser->spaces())
            if (space.name == name) return space;
        // Throwing ends the test with the missing name, as there is no Space to return a reference
        // to.
        throw std::out_of_range("no Space " + name);
    }
};

TEST_F(SpaceEditorSaveTest, CreatingMakesTheProfileFirstThenTheActiveSpace) {
    Browser& store = open();
    const UUID home = store.activeSpace().profileID;

    // In these tests save returns true only when it has made a Space, which then becomes the
    // active one.
    EXPECT_TRUE(SpaceEditorSheet::save(store, std::nullopt,
                                       {"Work", "💼", SpaceColor::purple, ExistingProfile{home}}));
    EXPECT_EQ(store.activeSpace().name, "Work");
    EXPECT_EQ(store.activeSpace().emoji, "💼");
    EXPECT_EQ(store.activeSpace().color, SpaceColor::purple);
    EXPECT_EQ(store.activeSpace().profileID, home);

    EXPECT_TRUE(SpaceEditorSheet::save(store, std::nullopt, {"Travel", std::nullopt, SpaceColor::teal,
                                                             NewProfile{"Trips"}}));
    ASSERT_EQ(store.profiles().size(), 2u);
    EXPECT_EQ(store.profiles()[1].name, "Trips");
    EXPECT_EQ(store.activeSpace().name, "Travel");
    EXPECT_EQ(store.activeSpace().profileID, store.profiles()[1].id);
}

TEST_F(SpaceEditorSaveTest, ANewProfileThatCannotBeMadeCreatesNoSpace) {
    Browser& store = open();
    // A copy, so that it can be compared after the store was asked to change.
    const BrowserState before = store.state();
    // Makes inserts into the profile table fail. As the profile comes first, save stops there: no
    // Space is added, and one error is reported.
    refuse(appDatabase(), "INSERT", "profile");

    EXPECT_FALSE(SpaceEditorSheet::save(store, std::nullopt, {"Travel", std::nullopt, SpaceColor::teal,
                                                              NewProfile{"Trips"}}));
    EXPECT_EQ(store.state(), before);
    EXPECT_EQ(errors().size(), 1u);
}

TEST_F(SpaceEditorSaveTest, EditingRenamesThenAssignsTheProfileOrKeepsItsOwnWhenNoneWasMade) {
    Browser& store = open();
    // A copy again, as the edit below changes the Space in the store.
    const Space first = store.activeSpace();

    // False here does not mean failure: no Space was made, but the edit and the new profile are
    // both in place, as the checks below show.
    EXPECT_FALSE(SpaceEditorSheet::save(store, first, {"Office", "🏢", SpaceColor::red, NewProfile{"Work"}}));
    const Space& edited = spaceNamed("Office");
    EXPECT_EQ(edited.id, first.id);
    EXPECT_EQ(edited.emoji, "🏢");
    EXPECT_EQ(edited.color, SpaceColor::red);
    ASSERT_EQ(store.profiles().size(), 2u);
    EXPECT_EQ(edited.profileID, store.profiles()[1].id);

    refuse(appDatabase(), "INSERT", "profile");
    EXPECT_FALSE(SpaceEditorSheet::save(store, edited, {"Desk", std::nullopt, SpaceColor::gray, NewProfile{"Other"}}));
    // The refused profile does not undo the edit. Name and emoji change, while the Space keeps the
    // "Work" profile from the first edit.
    EXPECT_EQ(spaceNamed("Desk").profileID, store.profiles()[1].id);
    EXPECT_EQ(spaceNamed("Desk").emoji, std::nullopt);
    EXPECT_EQ(store.spaces().size(), 1u);
}

}  // namespace
}  // namespace korvalin
