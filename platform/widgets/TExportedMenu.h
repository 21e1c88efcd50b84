#pragma once

#include <QMenu>
#include <QPointer>

// A copy of a pop-up menu for a tray host that draws the menu itself (a StatusNotifierItem host reads it over
// dbusmenu): the same items in the same order, with their captions, accelerators, shortcuts, separators and
// visibility, kept up to date as the original changes. Clicking an item of the copy triggers the original item.
//
// The copy, not the original, is given to Qt: a host opens its menu whenever the user asks, so the copy's items can
// be switched off (SetItemsEnabled) while the program's own menu and its items stay exactly as they are.
class TExportedMenu : public QMenu {
    Q_OBJECT
public:
    explicit TExportedMenu(QWidget* parent = nullptr);

    QMenu* Source() const { return qobject_cast<QMenu*>(FSource.data()); }
    // The menu copied; nullptr: the copy is empty.
    void SetSource(QMenu* source);

    // False: every item of the copy is disabled, so nothing in it acts. True: each item is as enabled as its
    // original.
    bool ItemsEnabled() const { return FItemsEnabled; }
    void SetItemsEnabled(bool value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Rebuild();
    void Copy(const QAction* original, QAction* copy) const;

    // Held as a widget: while the original is being destroyed (and its items removed) it is no longer a QMenu.
    QPointer<QWidget> FSource;
    bool FItemsEnabled = true;
};
