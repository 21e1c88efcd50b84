/*
 * Checks the text that TStatusFile makes of a TStatusTable and when it reaches the disk.
 * Construction writes the file at once; later cell changes arrive when the event loop runs. The
 * cell tests skip the disk and compare the output of Render() directly.
 */
#include "TStatusFile.h"
#include "TStatusTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace {

// The marker keeps a file that cannot be opened apart from an empty one.
std::string ReadAll(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll().toStdString();
}

// The line of an untouched row: six fields parted by five tabs, the first and the last of them
// empty.
const std::string DesignedLine = "\t-\t0\t0\t0\t\n";

class TStatusFileTest : public ::testing::Test {
protected:
    QTemporaryDir FDir;
    TStatusTable FTable;
    QString FName = FDir.filePath(QStringLiteral("status.txt"));
};

TEST_F(TStatusFileTest, WritesTheWholeTableAtOnce)
{
    ASSERT_TRUE(FDir.isValid());
    TStatusFile file(FTable, FName);
    std::string expected;
    // Untouched rows are written as well, so the file has TStatusTable::Rows lines from the start.
    for (int row = 0; row < TStatusTable::Rows; ++row)
        expected += DesignedLine;
    EXPECT_EQ(ReadAll(FName), expected);
}

TEST_F(TStatusFileTest, ChangesReachTheFileOnceTheEventsHaveRun)
{
    TStatusFile file(FTable, FName);
    FTable.SetCell(1, TStatusTable::Accounts, "Work");
    FTable.SetCell(1, TStatusTable::TotalMessages, "3");
    FTable.SetCell(1, TStatusTable::TotalSize, "5000");
    QCoreApplication::processEvents();
    const std::string text = ReadAll(FName);
    // Row 1 is the second line; the leading line break in the pattern proves that "Work" starts
    // it.
    EXPECT_NE(text.find("\nWork\t-\t0\t3\t5000\t\n"), std::string::npos) << text;
}

TEST_F(TStatusFileTest, LeavesNoTemporaryFileBehind)
{
    TStatusFile file(FTable, FName);
    FTable.SetCell(0, TStatusTable::Status, "Active");
    QCoreApplication::processEvents();
    // Hidden is needed to list names that begin with a dot, as temporary files often do.
    EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList{QStringLiteral("status.txt")});
}

TEST_F(TStatusFileTest, ReportsAFolderThatDoesNotExist)
{
    TStatusFile file(FTable, FDir.filePath(QStringLiteral("missing/status.txt")));
    EXPECT_FALSE(file.Write());
}

// Name becomes part of the test's name, where GoogleTest takes only letters, digits and
// underscores.
struct TCellCase {
    const char* Name;
    std::string Cell;
    std::string Line;
};

class TStatusFileCellTest : public ::testing::TestWithParam<TCellCase> {};

TEST_P(TStatusFileCellTest, KeepsOneLinePerAccount)
{
    TStatusTable table;
    table.SetCell(0, TStatusTable::LastLogin, GetParam().Cell);
    const std::string text = TStatusFile::Render(table);
    // Cuts after the first line break. A break that survived inside the cell would end the text
    // early and fail the comparison.
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), GetParam().Line);
}

// Each tab, CR or LF turns into one blank, so "x\r\ny\nz" has two blanks after x and one after y.
// Other bytes pass unchanged, even when they are not valid UTF-8.
INSTANTIATE_TEST_SUITE_P(Cells, TStatusFileCellTest,
                         ::testing::Values(TCellCase{"Plain", "01/05/2000 09:07:03",
                                                     "\t01/05/2000 09:07:03\t0\t0\t0\t\n"},
                                           TCellCase{"Tab", "-ERR a\tb", "\t-ERR a b\t0\t0\t0\t\n"},
                                           TCellCase{"LineBreaks", "x\r\ny\nz", "\tx  y z\t0\t0\t0\t\n"},
                                           TCellCase{"OtherBytesKept", "\xe9\x01", "\t\xe9\x01\t0\t0\t0\t\n"}),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
