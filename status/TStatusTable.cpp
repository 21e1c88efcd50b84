/*
 * Stores the status cells as plain byte strings and offers them to Qt's views as a flat, read-only
 * model. Writes go through SetCell, which stores the text and then signals twice: dataChanged for
 * views, CellChanged for listeners such as the status file. Translation happens only on the way
 * out, in Shown and Caption, so Cell returns what was written.
 */
#include "TStatusTable.h"

#include <cassert>

TStatusTable::TStatusTable(QObject* parent) : QAbstractTableModel(parent)
{
    // In the order of Column: no login yet, three counts at zero, name and status empty.
    for (auto& row : FCells)
        row = {"", "-", "0", "0", "0", ""};
}

const std::string& TStatusTable::Cell(int row, int column) const
{
    // assert is gone in builds with NDEBUG, so callers must keep to the range themselves.
    assert(row >= 0 && row < Rows && column >= 0 && column < Columns);
    return FCells[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

void TStatusTable::SetCell(int row, int column, const std::string& text)
{
    assert(row >= 0 && row < Rows && column >= 0 && column < Columns);
    std::string& cell = FCells[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
    // Unchanged text sends no signal, which spares the views a repaint and the status file a
    // rewrite.
    if (cell == text)
        return;
    // Stored before the signals, since directly connected slots may read the cell at once.
    cell = text;
    const QModelIndex changed = index(row, column);
    emit dataChanged(changed, changed, {Qt::DisplayRole});
    emit CellChanged(row, column);
}

QString TStatusTable::Shown(const std::string& cell)
{
    // The cells keep the words the program reads back ("Active", "Offline"); the window shows them translated.
    static const char* const words[] = {QT_TR_NOOP("Active"), QT_TR_NOOP("Idle"), QT_TR_NOOP("Offline")};
    for (const char* word : words)
        if (cell == word)
            return tr(word);
    // The size is passed so that a zero byte does not end the text; invalid UTF-8 turns into
    // replacement characters.
    return QString::fromUtf8(cell.data(), static_cast<qsizetype>(cell.size()));
}

QString TStatusTable::Caption(int column)
{
    // QT_TR_NOOP only marks the texts for extraction; tr looks them up at each call, so a
    // translator installed later still takes effect.
    static const char* const captions[Columns] = {QT_TR_NOOP("Accounts"),     QT_TR_NOOP("Last Login"),
                                                  QT_TR_NOOP("New Messages"), QT_TR_NOOP("Total Messages"),
                                                  QT_TR_NOOP("Total Size"),   QT_TR_NOOP("Status")};
    return column >= 0 && column < Columns ? tr(captions[column]) : QString();
}

int TStatusTable::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : Rows;
}

int TStatusTable::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : Columns;
}

QVariant TStatusTable::data(const QModelIndex& index, int role) const
{
    // Rejects foreign indexes before Cell would assert on them.
    if (!index.isValid() || index.row() >= Rows || index.column() >= Columns)
        return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return Shown(Cell(index.row(), index.column()));
    if (role == Qt::TextAlignmentRole) {
        const bool number =
            index.column() == NewMessages || index.column() == TotalMessages || index.column() == TotalSize;
        return QVariant::fromValue(Qt::Alignment((number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
    }
    return {};
}

QVariant TStatusTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole)
        return Caption(section);
    if (role == Qt::TextAlignmentRole) {
        const bool number = section == NewMessages || section == TotalMessages || section == TotalSize;
        return QVariant::fromValue(Qt::Alignment((number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
    }
    return {};
}

Qt::ItemFlags TStatusTable::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}
