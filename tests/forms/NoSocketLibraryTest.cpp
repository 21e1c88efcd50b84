// Without a loadable socket library the program still starts, every check says why it cannot run, and the program
// ends normally.
#include "MainFormFixture.h"

#include "Modules.h"
#include "TmsWinsock.h"

#include <QScopeGuard>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

TEST_F(TMainFormFixture, WithoutTheSocketLibraryEveryCheckSaysSoAndTheProgramStillEnds)
{
    // Has to be in force before the TmsWinsock below is made, and lasts until the end of the test.
    TScopedModuleOverride noLibrary("wsock32.dll", std::nullopt);
    std::unique_ptr<TmsWinsock> loaded = std::move(WinsockObj);
    // WinsockObj is shared by the whole program, so the loaded object is put back even when the
    // ASSERT below leaves the test early.
    const auto restore = qScopeGuard([&] { WinsockObj = std::move(loaded); });
    WinsockObj = std::make_unique<TmsWinsock>(0x0101);
    ASSERT_FALSE(WinsockObj->IsLoaded());

    TKeys keys = Account(1, 110, "alice", true);
    keys.merge(Account(3, 110, "carol", true));
    // Makes the program check at start-up: the first expectations look at the cells before the
    // test has asked for a check.
    keys["ChkStart"] = "1";
    WriteConfig(keys);
    CreateForms();

    EXPECT_EQ(Cell(1, TStatusTable::LastLogin), "Winsock not loaded");
    EXPECT_EQ(Cell(2, TStatusTable::LastLogin), "-");
    EXPECT_EQ(Cell(3, TStatusTable::LastLogin), "Winsock not loaded");
    MainForm->CheckMyMailboxNow1Click(nullptr);
    EXPECT_EQ(Cell(1, TStatusTable::LastLogin), "Winsock not loaded");
    EXPECT_TRUE(MainForm->Close());
    EXPECT_TRUE(MainForm->Closed());
    EXPECT_TRUE(FErrors.empty());
}
