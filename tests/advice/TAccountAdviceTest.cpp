/*
 * Tests when TAccountAdvice speaks up. The first test feeds it check results and counts error
 * lines and Changed signals. The other two call StartUp with a state folder below a temporary one
 * and judge it by the record file left on disk: which settings files it lists, its permissions,
 * and what happens when another user has prepared the place.
 */
#include "TAccountAdvice.h"

#include "MsErrors.h"
#include "OtherUser.h"
#include "RequireOtherUser.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Only the host can vary, so two calls with the same host stand for the same failure and a new
// host for a different one.
TCheckProblem Refused(const char* host = "mail.example.org")
{
    return TCheckProblem::FromError(EWinsockError("[10061] Connection refused"), host, 110, TmsTlsMode::None);
}

TEST(TAccountAdviceTest, OneErrorLineWhenAnAccountStartsFailingOrFailsDifferentlyAndOneWhenItWorksAgain)
{
    TAccountAdvice advice;
    QStringList lines;
    advice.OnErrorLine = [&](const QString& line) { lines << line; };
    int changes = 0;
    QObject::connect(&advice, &TAccountAdvice::Changed, [&](int) { ++changes; });

    advice.Succeeded(1, "Home");
    EXPECT_TRUE(lines.isEmpty()) << "working from the start says nothing";
    advice.Failed(1, "Home", Refused());
    advice.Failed(1, "Home", Refused());
    advice.Failed(1, "Home", Refused());
    EXPECT_EQ(lines, QStringList{"Home: mail.example.org:110: Connection refused"}) << "once, however often";
    advice.Failed(1, "Home", Refused("other.example.org"));
    EXPECT_EQ(lines.size(), 2) << "a different failure is a new line";
    // ASSERT rather than EXPECT: the next check dereferences the problem, so the test must stop
    // here without one.
    ASSERT_TRUE(advice.Problem(1));
    EXPECT_EQ(advice.Problem(1)->Host(), "other.example.org");
    EXPECT_FALSE(advice.Problem(2)) << "accounts apart";
    advice.Succeeded(1, "Home");
    advice.Succeeded(1, "Home");
    EXPECT_EQ(lines.size(), 3);
    EXPECT_EQ(lines.last(), QStringLiteral("Home: works again"));
    EXPECT_FALSE(advice.Problem(1));

    // Lines four and five: account 2 fails, is forgotten, and fails in the same way again. Without
    // Forget the repeat would be silent, as it was for account 1 above.
    advice.Failed(2, "Work", Refused());
    advice.Forget(2);
    EXPECT_FALSE(advice.Problem(2));
    advice.Failed(2, "Work", Refused());
    EXPECT_EQ(lines.size(), 5) << "after a change of settings a failure counts as new";
    // One signal for each of the ten calls to Succeeded, Failed and Forget, including those that
    // add no line.
    EXPECT_EQ(changes, 10);
}

TEST(TAccountAdviceTest, EachSettingsFileIsToldWhatToDoOnceAndOnlyWithNoActiveAccount)
{
    const testsupport::TempDir dir;
    const QString state = QString::fromStdString(dir.file("state"));
    const std::string record = dir.file("state/setup-hint-shown");
    // Reopens the file on each call; a record that does not exist reads as empty text.
    const auto recorded = [&] {
        std::ifstream in(record);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    TAccountAdvice advice(nullptr, state);
    advice.StartUp(dir.file("a/kestrune.ini"), true);
    EXPECT_EQ(recorded(), "") << "an account is active: nothing to say";
    advice.StartUp(dir.file("a/kestrune.ini"), false);
    advice.StartUp(dir.file("a/kestrune.ini"), false);
    EXPECT_EQ(recorded(), dir.file("a/kestrune.ini") + "\n") << "once";
    // A fresh object each time plays a later start of the program, so what was already told has to
    // come from the record on disk.
    TAccountAdvice(nullptr, state).StartUp(dir.file("b/kestrune.ini"), false);
    TAccountAdvice(nullptr, state).StartUp(dir.file("a/kestrune.ini"), false);
    EXPECT_EQ(recorded(), dir.file("a/kestrune.ini") + "\n" + dir.file("b/kestrune.ini") + "\n")
        << "another file is told too, and a later start of the first one is not";
    // The mask leaves out the set-id and sticky bits; the record must be exactly 0600.
    EXPECT_EQ(std::filesystem::status(record).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// The record is one of the state folder's files: only in the user's own folder, never through another user's link.
TEST(TAccountAdviceTest, TheRecordIsNeverWrittenThroughALinkOrIntoAnotherUsersFolder)
{
    using testsupport::OtherUser;
    REQUIRE_OTHER_USER();
    const testsupport::TempDir dir;
    // Open to all with the sticky bit, like /tmp: the other user can create entries here but not
    // remove those of this user.
    ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
    const std::string victim = dir.file("victim.txt");
    std::ofstream(victim) << "precious\n";

    // The user's folder, left open to everyone, with a link the other user planted at the record's name.
    const std::string open = dir.file("open");
    std::filesystem::create_directory(open);
    // Set separately because the umask trims the mode of a newly created folder.
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    const std::string link = open + "/setup-hint-shown";
    // The link is named like the record and points to the victim file, so a plain open for writing
    // would end up there.
    ASSERT_TRUE(OtherUser::Run([from = victim.c_str(), to = link.c_str()] { return ::symlink(from, to) == 0; }));
    TAccountAdvice(nullptr, QString::fromStdString(open)).StartUp(dir.file("kestrune.ini"), false);
    std::ifstream in(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious\n");
    // The folder belongs to this user, so it is repaired rather than refused: 0777 has become
    // 0700.
    EXPECT_EQ(std::filesystem::status(open).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    // symlink_status looks at the name itself. Plain status would follow a surviving link to the
    // victim and report a regular file as well.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(link)));

    // A folder the other user made first at the state folder's name.
    const std::string theirs = dir.file("theirs");
    ASSERT_TRUE(OtherUser::Run([path = theirs.c_str()] { return ::mkdir(path, 0777) == 0; }));
    TAccountAdvice(nullptr, QString::fromStdString(theirs)).StartUp(dir.file("kestrune.ini"), false);
    // A folder owned by someone else is not repaired but left alone: no record and no leftover
    // temporary file.
    EXPECT_TRUE(std::filesystem::is_empty(theirs));
}

} // namespace
