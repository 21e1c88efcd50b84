// The XDG base folders: a value that is unset, empty or relative falls back to the default below the home folder.
#include "XdgFolders.h"

#include <gtest/gtest.h>

#include <QDir>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Sets one environment variable for the scope of a case and restores it afterwards.
class ScopedVariable {
public:
    // A null value unsets the variable for the scope, while "" sets it to an empty string, so both
    // states can be tested apart.
    ScopedVariable(const char* name, const char* value) : FName(name)
    {
        // The old value is copied into a string before the change, since setenv or unsetenv may
        // invalidate the pointer that getenv returned.
        if (const char* old = std::getenv(name))
            FOld = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedVariable()
    {
        if (FOld)
            ::setenv(FName, FOld->c_str(), 1);
        else
            ::unsetenv(FName);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the string literals used here
    // do.
    const char* FName;
    // Empty when the variable was unset before, which makes the destructor unset it again; a
    // variable that was set to "" is restored as "".
    std::optional<std::string> FOld;
};

TEST(XdgFoldersTest, AnAbsoluteValueCountsAndAnythingElseFallsBackBelowHome)
{
    // Needed for the last case alone: with an empty home argument the result is expected below
    // Qt's home folder.
    const std::string qtHome = QDir::homePath().toStdString();
    const struct {
        const char* value;
        const char* home;
        std::string folder;
    } cases[] = {
        {"/var/tmp/config", "/home/dora", "/var/tmp/config"},
        {"", "/home/dora", "/home/dora/.config"},
        {"relative/config", "/home/dora", "/home/dora/.config"},
        {"~/config", "/home/dora", "/home/dora/.config"},
        {"", "", qtHome + "/.config"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.value) + " | " + c.home);
        EXPECT_EQ(XdgHomeFolder(c.value, c.home, ".config"), c.folder);
    }
}

TEST(XdgFoldersTest, TheConfigAndStateFoldersAreReadFromTheEnvironmentAtEachCall)
{
    // Declared outside the inner block so that HOME stays fixed for both halves, while the block's
    // end restores the two XDG variables before they are set anew.
    const ScopedVariable home("HOME", "/home/dora");
    {
        const ScopedVariable config("XDG_CONFIG_HOME", nullptr);
        const ScopedVariable state("XDG_STATE_HOME", "state");
        EXPECT_EQ(XdgConfigHome(), "/home/dora/.config");
        EXPECT_EQ(XdgStateHome(), "/home/dora/.local/state");
    }
    const ScopedVariable config("XDG_CONFIG_HOME", "/tmp/xdg-config");
    const ScopedVariable state("XDG_STATE_HOME", "/tmp/xdg-state");
    EXPECT_EQ(XdgConfigHome(), "/tmp/xdg-config");
    EXPECT_EQ(XdgStateHome(), "/tmp/xdg-state");
}

TEST(XdgFoldersTest, WithoutAnAbsoluteRuntimeFolderThereIsNone)
{
    // The cast gives the list one element type; a bare nullptr beside string literals would not
    // deduce.
    for (const char* value : {static_cast<const char*>(nullptr), "", "relative/run"}) {
        SCOPED_TRACE(value ? value : "(unset)");
        const ScopedVariable runtime("XDG_RUNTIME_DIR", value);
        EXPECT_EQ(XdgRuntimeDir(), "");
    }
}

} // namespace
