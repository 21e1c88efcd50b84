#pragma once

#include <QObject>
#include <QString>

#include <string>

class TStatusTable;

// Keeps a text copy of the status table in a file for scripts and desktop bars: one line per account, the cells
// in column order separated by tabs (a tab or line break inside a cell becomes a blank). The file is replaced
// atomically, so a reader never sees half of it; it is created readable by its owner only (a file it replaces keeps
// its permissions). Links at its name are followed only when they are the user's own (or root's), and neither a file
// of another user nor a folder that other users may change is written to (TOwnFolder). Changes are written together
// once the events pending at the time have run, so the file is current whenever the program is idle.
class TStatusFile : public QObject {
    Q_OBJECT
public:
    // Writes the table at once and after every change. Never throws: a failed write is reported on stderr once
    // and tried again with the next change.
    TStatusFile(const TStatusTable& table, QString fileName, QObject* parent = nullptr);
    // A change not yet written (the program ends right after a check) is written now.
    ~TStatusFile() override;

    const QString& FileName() const { return FFileName; }

    // The file's whole content for the table's present cells.
    static std::string Render(const TStatusTable& table);

    // Writes now; false when the file could not be replaced (the old one, if any, is left as it was).
    bool Write();

private:
    void Schedule();

    const TStatusTable& FTable;
    QString FFileName;
    bool FPending = false;
    bool FFailing = false;
};
