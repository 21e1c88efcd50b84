#include "TStatusFile.h"

#include "TStatusTable.h"

#include "TOwnFolder.h"

#include <QIODevice>
#include <QTimer>

#include <cstdio>
#include <stdexcept>

TStatusFile::TStatusFile(const TStatusTable& table, QString fileName, QObject* parent)
    : QObject(parent), FTable(table), FFileName(std::move(fileName))
{
    connect(&table, &TStatusTable::CellChanged, this, &TStatusFile::Schedule);
    Write();
}

std::string TStatusFile::Render(const TStatusTable& table)
{
    std::string text;
    for (int row = 0; row < TStatusTable::Rows; ++row) {
        for (int column = 0; column < TStatusTable::Columns; ++column) {
            if (column > 0)
                text += '\t';
            for (char c : table.Cell(row, column))
                text += (c == '\t' || c == '\n' || c == '\r') ? ' ' : c;
        }
        text += '\n';
    }
    return text;
}

TStatusFile::~TStatusFile()
{
    if (FPending)
        Write();
}

void TStatusFile::Schedule()
{
    // A check changes several cells in a row; one write after the current event covers all of them.
    if (FPending)
        return;
    FPending = true;
    QTimer::singleShot(0, this, [this] {
        FPending = false;
        Write();
    });
}

bool TStatusFile::Write()
{
    const std::string text = Render(FTable);
    bool written = false;
    try {
        // Through links of the user's own only, and never into a file of another user's: a link another user
        // planted at the name must not make the program replace a file of the user's.
        const TOwnFileTarget target = ResolveOwnFile(FFileName);
        target.Folder.Replace(target.Name, [&text](QIODevice& file) {
            return file.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size());
        });
        written = true;
    } catch (const std::runtime_error& error) {
        if (!FFailing)
            std::fprintf(stderr, "corvanta: cannot write the status file: %s\n", error.what());
    }
    FFailing = !written;
    return written;
}
