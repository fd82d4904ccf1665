/*
 * Checks that runModalAlert returns the index of the chosen button, and -1 for an alert that is
 * closed.
 */
#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtkmm.h>

#include "common/ModalAlert.h"
#include "gui/AlertAnswers.h"

namespace korvalin {
namespace {

using guitest::answerNextAlert;

TEST(ModalAlertTest, GivesTheChosenButtonOrMinusOneWhenClosed) {
    const AlertText alert{"Korvalin can't open its saved Tabs", "The details.", {"Continue", "Not Now"}};
    // The answer is arranged beforehand because runModalAlert returns only with its result.
    answerNextAlert("1");
    EXPECT_EQ(runModalAlert(alert), 1);
    answerNextAlert("0");
    EXPECT_EQ(runModalAlert(alert), 0);
    answerNextAlert("close");  // Escape
    EXPECT_EQ(runModalAlert(alert), -1);
}

}  // namespace
}  // namespace korvalin
