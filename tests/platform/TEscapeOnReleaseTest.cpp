/*
 * Sends sequences of Escape key events to a dialog fitted with a TEscapeOnRelease and checks
 * whether it closes. Closing takes a press followed by a real release; a press alone, a release
 * alone and auto-repeat events leave the dialog open.
 */
#include "TEscapeOnRelease.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct TKey {
    QEvent::Type Type;
    Qt::KeyboardModifiers Modifiers = Qt::NoModifier;
    bool Repeat = false;
};

const TKey Press{QEvent::KeyPress};
const TKey Release{QEvent::KeyRelease};
// A held key can produce releases and presses flagged as repeats, which must not be taken for the
// user letting go.
const TKey RepeatRelease{QEvent::KeyRelease, Qt::NoModifier, true};
const TKey RepeatPress{QEvent::KeyPress, Qt::NoModifier, true};

struct TEscapeCase {
    const char* Name;
    std::vector<TKey> Keys;
    bool Closed;
};

class TEscapeOnReleaseTest : public ::testing::TestWithParam<TEscapeCase> {};

TEST_P(TEscapeOnReleaseTest, ClosesTheDialogWhenTheKeyIsReleased)
{
    QDialog dialog;
    new TEscapeOnRelease(&dialog);
    int rejected = 0;
    // Counts instead of setting a flag, so a dialog rejected twice fails as well.
    QObject::connect(&dialog, &QDialog::rejected, [&] { ++rejected; });
    dialog.show();

    for (const TKey& key : GetParam().Keys) {
        QKeyEvent event(key.Type, Qt::Key_Escape, key.Modifiers, QString(), key.Repeat);
        // Delivery is synchronous, so the result can be checked without running an event loop.
        QApplication::sendEvent(&dialog, &event);
    }

    EXPECT_EQ(rejected, GetParam().Closed ? 1 : 0);
    EXPECT_EQ(dialog.isVisible(), !GetParam().Closed);
}

// The two held-down rows differ in how they end: the first stops while the key is still repeating
// and stays open, the second ends in an unflagged release and closes.
const TEscapeCase EscapeCases[] = {
    {"PressAndRelease", {Press, Release}, true},
    {"PressAlone", {Press}, false},
    {"ReleaseWithoutAPress", {Release}, false},
    {"HeldDownRepeatsUntilReleased", {Press, RepeatRelease, RepeatPress, RepeatRelease, RepeatPress}, false},
    {"HeldDownThenReleased", {Press, RepeatRelease, RepeatPress, Release}, true},
    // Escape with a modifier is left to the dialog, which does not close on it.
    {"WithShift", {{QEvent::KeyPress, Qt::ShiftModifier}, {QEvent::KeyRelease, Qt::ShiftModifier}}, false},
};

INSTANTIATE_TEST_SUITE_P(Keys, TEscapeOnReleaseTest, ::testing::ValuesIn(EscapeCases),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
