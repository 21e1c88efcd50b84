#pragma once

#include <string>

// The desktop entry that starts the program when the user logs in: $XDG_CONFIG_HOME/autostart/<id>.desktop, which
// the session's autostart reads. Its command is the running binary with the --config it was given, if any.
class TAutostartEntry {
public:
    // The entry for this program; main() sets its command.
    static TAutostartEntry& Program();

    void SetCommand(std::string binary, std::string configFile);

    // Where the entry lives now ($XDG_CONFIG_HOME is read each time, by default ~/.config).
    std::string FileName() const;
    bool Exists() const;
    // The entry's text.
    std::string Text() const;

    // Writes the entry, replacing one that is there; the autostart folder is created when missing. Throws
    // Exception "Unable to write to <path>".
    void Enable() const;
    // Removes the entry; nothing to do when there is none. Throws Exception "Unable to delete <path>".
    void Disable() const;

    // One argument of an Exec line: quoted when it holds a reserved character, '%' doubled, and then escaped as a
    // desktop entry string value.
    static std::string ExecArgument(const std::string& argument);

private:
    std::string FBinary;
    std::string FConfigFile;
};
