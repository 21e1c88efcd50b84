#pragma once

#include <QAbstractTableModel>

#include <array>
#include <string>

// The status table: five rows (row N - 1 belongs to account N) of six text cells. It is the only store of the
// results of each account's last check; the check reads its previous count back from the "Total Messages" cell.
class TStatusTable : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Accounts = 0, LastLogin, NewMessages, TotalMessages, TotalSize, Status };
    static constexpr int Rows = 5;
    static constexpr int Columns = 6;

    explicit TStatusTable(QObject* parent = nullptr);

    // The cell's text exactly as written (byte string; a server's reply may hold any bytes).
    const std::string& Cell(int row, int column) const;
    void SetCell(int row, int column, const std::string& text);

    // Column captions: "Accounts", "Last Login", "New Messages", "Total Messages", "Total Size", "Status".
    static QString Caption(int column);
    // A cell as the window shows it: the state words in the session's language, anything else as it is.
    static QString Shown(const std::string& cell);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    void CellChanged(int row, int column);

private:
    std::array<std::array<std::string, Columns>, Rows> FCells;
};
