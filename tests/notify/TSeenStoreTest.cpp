/*
 * Checks how the store keeps, per mail account, a count and the ids already seen, in one private
 * file for each account. Most tests save a state, then either load it back or inspect and alter
 * the file itself: four header lines (magic, key, count, ids flag) and then one hex digest a line
 * in ascending order. States with ids have to be sorted before they are compared, since Load
 * returns them in digest order. A file that breaks the format has to load as no entry, while a
 * failed save has to throw. The digest ordering and the default folder are tested without the
 * fixture.
 */
#include "TSeenStore.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <sys/stat.h>
#include <utility>

namespace {

// The store's folder lies two levels below the temporary one and does not exist at first, so the
// first Save has to create both levels. dir is declared before store because Folder(), called to
// initialise store, reads it.
class SeenStoreTest : public ::testing::Test {
protected:
    testsupport::TempDir dir{"corvanta-seen-"};
    QString Folder() const { return QString::fromStdString(dir.path().string()) + QStringLiteral("/state/corvanta"); }
    TSeenStore store{Folder()};
    const TSeenAccount alice{"mail.example.org", 110, "alice"};
    // Ids in the store's order, as Load gives them back.
    const TSeenState state = TSeenState{3, true, {"a1", "b2", "c3"}}.Sort();
};

// An id's line in the file: its digest in hex.
QByteArray Hex(const char* id)
{
    // A digest has 16 bytes, so the result is 32 hex characters without a newline.
    const TSeenDigest digest(id);
    return QByteArray(reinterpret_cast<const char*>(digest.Bytes.data()), static_cast<qsizetype>(digest.Bytes.size()))
        .toHex();
}

// The mask drops the file type and keeps the permission, setuid, setgid and sticky bits. info
// starts zeroed, so a failed stat yields 0 besides the reported failure. The check is an EXPECT
// because the ASSERT macros work only in functions that return void.
mode_t ModeOf(const QString& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 07777;
}

TEST_F(SeenStoreTest, KeepsWhatWasSavedPerAccount)
{
    EXPECT_EQ(store.Load(alice), std::nullopt);
    store.Save(alice, state);
    EXPECT_EQ(store.Load(alice), state);
    EXPECT_EQ(TSeenStore(Folder()).Load(alice), state) << "a new store (a restart) reads the same";
    // The second save has another count and no ids, so ids left over from the first would show in
    // the comparison.
    const TSeenState withoutIds{7, false, {}};
    store.Save(alice, withoutIds);
    EXPECT_EQ(store.Load(alice), withoutIds);
}

TEST_F(SeenStoreTest, AnotherHostPortOrUserStartsAfresh)
{
    store.Save(alice, state);
    // Each entry differs from alice in one field; the last shows that the user name is
    // case-sensitive.
    const TSeenAccount others[] = {{"other.example.org", 110, "alice"},
                                   {"mail.example.org", 995, "alice"},
                                   {"mail.example.org", 110, "bob"},
                                   {"mail.example.org", 110, "Alice"}};
    for (const TSeenAccount& other : others) {
        SCOPED_TRACE(other.Host + ":" + std::to_string(other.Port) + " " + other.User);
        EXPECT_NE(store.FileName(other), store.FileName(alice));
        EXPECT_EQ(store.Load(other), std::nullopt);
    }
}

TEST_F(SeenStoreTest, FileAndFolderAreTheOwnersOnly)
{
    store.Save(alice, state);
    EXPECT_EQ(ModeOf(store.FileName(alice)), 0600u);
    EXPECT_EQ(ModeOf(Folder()), 0700u);
    // The parent was missing too, so it was made by the store and has to be as private as the
    // folder itself.
    EXPECT_EQ(ModeOf(QFileInfo(Folder()).path()), 0700u);
    // No name of a server or user in the path, and nothing but the file beside it (the write left no temporary file).
    EXPECT_FALSE(store.FileName(alice).contains(QStringLiteral("alice")));
    // Hidden entries are listed as well, since a leftover temporary file could have a name that
    // begins with a dot.
    EXPECT_EQ(QDir(Folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), 1);
}

TEST_F(SeenStoreTest, ASaveReplacesTheFileAsAWhole)
{
    store.Save(alice, state);
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(store.FileName(alice)).constData(), &before), 0);
    store.Save(alice, {4, true, {"d4"}});
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(store.FileName(alice)).constData(), &after), 0);
    // The new file is complete before it takes the old one's name, so both exist at the same time
    // and cannot share an inode number. A reader sees either the old content or the new.
    EXPECT_NE(before.st_ino, after.st_ino) << "renamed over, never rewritten in place";
}

TEST_F(SeenStoreTest, AFileThatIsNotOursCountsAsNone)
{
    store.Save(alice, state);
    // A valid file serves as the pattern for the broken ones. The lambda returns a value, which
    // rules out ASSERT inside it.
    const QByteArray good = [&] {
        QFile file(store.FileName(alice));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }();
    // Each text breaks one rule: empty, foreign, another magic, a count that is no number or is
    // negative, ids present though flagged 0, an empty id line, 31 hex digits where 32 are due, 32
    // characters of which the last is no hex digit, the final newline missing, and a key that is
    // not this account's. replace works in place, hence the copies of good. If it found nothing to
    // replace, the text would stay valid and the check below would fail.
    const QByteArray texts[] = {"",
                                "garbage\n",
                                QByteArray(good).replace("corvanta-seen 2", "corvanta-seen 3"),
                                QByteArray(good).replace("count 3", "count x"),
                                QByteArray(good).replace("count 3", "count -3"),
                                QByteArray(good).replace("ids 1", "ids 0"),
                                QByteArray(good).replace(Hex("b2") + "\n", "\n"),
                                QByteArray(good).replace(Hex("b2"), Hex("b2").left(31)),
                                QByteArray(good).replace(Hex("b2"), Hex("b2").left(31) + "g"),
                                good.left(good.size() - 1),
                                QByteArray(good).replace("key ", "key 0")};
    for (const QByteArray& text : texts) {
        SCOPED_TRACE(text.toStdString());
        QFile file(store.FileName(alice));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        // QFile buffers its writes, so the file has to be closed before the store reads it.
        file.close();
        EXPECT_EQ(store.Load(alice), std::nullopt);
    }
}

TEST_F(SeenStoreTest, AnUnwritableFolderRaisesANamedError)
{
    ASSERT_TRUE(QDir().mkpath(Folder()));
    // Mode 0500 lets the owner list and enter the folder but create nothing in it. The folder is
    // made beforehand because Save would otherwise create a writable one.
    ASSERT_EQ(::chmod(QFile::encodeName(Folder()).constData(), 0500), 0);
    if (::geteuid() == 0) {
        // root writes anyway: a file where the folder should be is refused all the same.
        ::chmod(QFile::encodeName(Folder()).constData(), 0700);
        QDir(Folder()).removeRecursively();
        QFile blocker(Folder());
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    try {
        store.Save(alice, state);
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("corvanta"), std::string::npos) << error.what();
    }
    ::chmod(QFile::encodeName(Folder()).constData(), 0700);
}

TEST(SeenStoreFolder, FollowsXdgStateHome)
{
    const char* saved = std::getenv("XDG_STATE_HOME");
    // Copied because the setenv calls below may invalidate the pointer from getenv. Afterwards
    // saved serves just to tell unset from set, so that the variable is put back as it was.
    const std::string keep = saved ? saved : "";
    // Unset, empty and relative values all fall back to the folder below the home directory; an
    // absolute path is the one kind that is used.
    const struct {
        const char* value; // nullptr: unset
        QString folder;
    } cases[] = {{"/var/tmp/state", QStringLiteral("/var/tmp/state/corvanta")},
                 {nullptr, QDir::homePath() + QStringLiteral("/.local/state/corvanta")},
                 {"", QDir::homePath() + QStringLiteral("/.local/state/corvanta")},
                 {"relative/state", QDir::homePath() + QStringLiteral("/.local/state/corvanta")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value)
            ::setenv("XDG_STATE_HOME", c.value, 1);
        else
            ::unsetenv("XDG_STATE_HOME");
        // An EXPECT, so that a failing case does not return before the environment, which the
        // whole process shares, is restored.
        EXPECT_EQ(TSeenStore::DefaultFolder(), c.folder);
    }
    if (saved)
        ::setenv("XDG_STATE_HOME", keep.c_str(), 1);
    else
        ::unsetenv("XDG_STATE_HOME");
}

} // namespace

namespace {

TEST_F(SeenStoreTest, AnImapFolderKeepsItsMarkUnderAKeyOfItsOwn)
{
    const TSeenAccount inbox{"mail.example.org", 110, "alice", "INBOX"};
    const TSeenAccount lists{"mail.example.org", 110, "alice", "Lists"};
    // 4000000000 exceeds 2147483647, the largest signed 32-bit value, so a parser using signed
    // 32-bit numbers would lose this mark.
    TSeenState mark{12, false, {}, TImapMark{1700000000U, 4000000000U}};
    store.Save(alice, state);
    store.Save(inbox, mark);
    EXPECT_EQ(store.Load(inbox), mark);
    EXPECT_EQ(store.Load(alice), state) << "a POP3 mailbox of the same host, port and user is another entry";
    EXPECT_EQ(store.Load(lists), std::nullopt);
    EXPECT_NE(store.FileName(inbox), store.FileName(lists));
    EXPECT_NE(store.FileName(inbox), store.FileName(alice));
    // A mark that is no number counts as no entry.
    QFile file(store.FileName(inbox));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray text = file.readAll();
    file.close();
    // Were this line not in the file, the text would stay valid, Load would return the mark and
    // the last check would fail.
    text.replace("imap 1700000000 4000000000", "imap 17x 4");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    file.close();
    EXPECT_EQ(store.Load(inbox), std::nullopt);
}

} // namespace

namespace {

TEST_F(SeenStoreTest, AFileOfTheFirstFormatIsReadWithItsIdsHashed)
{
    ASSERT_TRUE(QDir().mkpath(Folder()));
    ASSERT_EQ(::chmod(QFile::encodeName(Folder()).constData(), 0700), 0);
    // Saved in the present format just to obtain the key line of this account, which is lines[1]
    // and is reused below.
    store.Save(alice, state);
    QFile file(store.FileName(alice));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    file.close();
    // The same header under the first magic, then the ids themselves, as an earlier version wrote them.
    QByteArray first =
        "corvanta-seen 1\n" + lines[1] + "\ncount 3\nids 1\nc3\n" + std::string(255, 'L').c_str() + "\na1\nb2\n";
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(first);
    file.close();
    // The ids were written unsorted, so the reader has to hash and then sort them. Four ids go
    // with a count of 3: the count is kept as written and not checked against the number of ids.
    const TSeenState expected = TSeenState{3, true, {"a1", "b2", "c3", std::string(255, 'L')}}.Sort();
    EXPECT_EQ(store.Load(alice), expected);
}

TEST_F(SeenStoreTest, ManyLongIdsGoInAndOutAsDigests)
{
    constexpr int Count = 200000;
    TSeenState many{Count, true, {}};
    // Saved without ids first to measure the header alone. The count and the ids flag are the same
    // in both saves, so the header keeps its length.
    store.Save(alice, many);
    const qint64 header = QFileInfo(store.FileName(alice)).size();
    many.Ids.reserve(Count);
    std::string id(255, 'x');
    for (int n = 0; n < Count; ++n) {
        const std::string number = std::to_string(n);
        // Overwrites the leading characters and keeps the length at 255. The numbers ascend and so
        // never get shorter, which means no digit of the previous one is left: 9 followed by x
        // becomes 10 followed by x.
        id.replace(0, number.size(), number);
        many.Ids.emplace_back(id);
    }
    many.Sort();
    store.Save(alice, many);
    // 32 hex digits and a newline make 33 bytes, so 200000 ids add 6600000 bytes.
    EXPECT_EQ(QFileInfo(store.FileName(alice)).size(), header + 33LL * Count) << "33 bytes an id, whatever its length";
    EXPECT_EQ(store.Load(alice), many);
}

} // namespace

namespace {

// Digests compare as their bytes do (memcmp), which the file's ascending order and every lookup rely on.
TEST(SeenDigest, OrdersAsItsBytes)
{
    // 0x40 throughout but for the given bytes.
    const auto digest = [](std::initializer_list<std::pair<std::size_t, std::uint8_t>> bytes) {
        TSeenDigest d;
        d.Bytes.fill(0x40);
        for (const auto& [at, value] : bytes)
            d.Bytes[at] = value;
        return d;
    };
    // The cases set bytes within and across the two halves of eight. Comparing a half as a
    // little-endian number would let byte 7 outweigh byte 0 and fail the fourth case; comparing
    // signed bytes would put 0x80 below 0x7F and fail the last.
    const struct {
        const char* name;
        TSeenDigest a;
        TSeenDigest b;
    } cases[] = {
        {"equal", digest({}), digest({{15, 0x40}})},
        {"first byte", digest({{0, 0x41}}), digest({{0, 0x3F}})},
        {"last byte", digest({{15, 0x7F}}), digest({{15, 0x80}})},
        {"an earlier byte outweighs a later one in the first half", digest({{0, 0x41}, {7, 0x00}}),
         digest({{7, 0xFF}})},
        {"an earlier byte outweighs a later one in the second half", digest({{8, 0x3F}, {15, 0xFF}}),
         digest({{15, 0x00}})},
        {"the first half outweighs the second", digest({{7, 0x41}, {8, 0x00}}), digest({{8, 0xFF}})},
        {"the high bit counts as unsigned", digest({{3, 0x80}}), digest({{3, 0x7F}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each pair is tried both ways round, so an operator that holds in both directions is
        // caught.
        for (const auto& [x, y] : {std::pair(c.a, c.b), std::pair(c.b, c.a)}) {
            const int bytes = std::memcmp(x.Bytes.data(), y.Bytes.data(), x.Bytes.size());
            EXPECT_EQ(x < y, bytes < 0);
            EXPECT_EQ(x == y, bytes == 0);
            EXPECT_EQ(x > y, bytes > 0);
        }
    }
}

TEST_F(SeenStoreTest, TheFileListsTheDigestsInAscendingOrder)
{
    TSeenState many{1000, true, {}};
    for (int n = 0; n < 1000; ++n)
        many.Ids.emplace_back("id" + std::to_string(n));
    store.Save(alice, many.Sort());
    QFile file(store.FileName(alice));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QList<QByteArray> lines = file.readAll().split('\n');
    // Four header lines, 1000 digests and the empty piece after the final newline make 1005
    // pieces, which keeps the slice below within bounds.
    ASSERT_GT(lines.size(), 1004);
    lines = lines.mid(4, 1000);
    EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end())) << "hex lines sort as the bytes they spell";
    // In a sorted list equal lines are neighbours, so finding no equal neighbours means that no
    // digest is listed twice.
    EXPECT_EQ(std::adjacent_find(lines.begin(), lines.end()), lines.end());
}

} // namespace
