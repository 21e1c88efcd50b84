#pragma once

#include <string>

// Where the settings file lives. In this order: the file named by --config; a kestrune.ini that already exists
// beside the binary (portable copies and files from before keep working); otherwise kestrune.ini in the user's
// configuration folder ($XDG_CONFIG_HOME/corvanta, by default ~/.config/corvanta).
class TSettingsLocation {
public:
    enum class TSource { Option, BesideBinary, UserConfig };

    struct TChoice {
        std::string File; // absolute path
        TSource Source = TSource::UserConfig;
        bool operator==(const TChoice&) const = default;
    };

    // `option`: the --config value (empty: none), relative to the working folder; `exeFolder` ends with a slash;
    // `configHome`, `home`: $XDG_CONFIG_HOME and $HOME as set (either may be empty).
    static TChoice Choose(const std::string& option, const std::string& exeFolder, const std::string& configHome,
                          const std::string& home);
    // The same from this process's folder and environment.
    static TChoice ChooseForThisProgram(const std::string& option);

    // Creates the file's folder and any missing parent, each readable by its owner only (0700). False when it
    // could not; the error then shows when the file itself cannot be created.
    static bool MakeFolder(const std::string& file);

    // The settings file every reader and writer uses: the chosen one, or kestrune.ini beside the binary while
    // nothing was chosen (as for the program's windows in tests).
    static std::string Current();
    static void SetCurrent(std::string file);

    // The file's folder, with its trailing slash.
    static std::string FolderOf(const std::string& file);
    // The path with links and "." / ".." resolved as far as it exists: one file has one name, whichever way it
    // was given.
    static std::string Canonical(const std::string& file);
};
