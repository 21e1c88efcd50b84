/*
 * Mirrors a source menu by giving each of its actions a twin. Adding or removing an action in the
 * source, seen through an event filter, rebuilds all the twins, while a change within an action
 * refreshes only its own twin. Triggering runs the other way, from twin to original.
 */
#include "TExportedMenu.h"

#include <QAction>
#include <QEvent>

TExportedMenu::TExportedMenu(QWidget* parent) : QMenu(parent) {}

void TExportedMenu::SetSource(QMenu* source)
{
    if (FSource == source)
        return;
    // Without this the old source would go on causing rebuilds.
    if (FSource)
        FSource->removeEventFilter(this);
    FSource = source;
    if (FSource)
        FSource->installEventFilter(this);
    Rebuild();
}

void TExportedMenu::SetItemsEnabled(bool value)
{
    if (FItemsEnabled == value)
        return;
    // Stored even without a source, so that a menu set later is copied with the right state.
    FItemsEnabled = value;
    if (!FSource)
        return;
    // The copy holds the original's items in the same order.
    const QList<QAction*> originals = FSource->actions();
    const QList<QAction*> copies = actions();
    for (qsizetype i = 0; i < originals.size() && i < copies.size(); ++i)
        Copy(originals.at(i), copies.at(i));
}

bool TExportedMenu::eventFilter(QObject* watched, QEvent* event)
{
    // Items added to or taken out of the original: the copy follows at once.
    if (watched == FSource && (event->type() == QEvent::ActionAdded || event->type() == QEvent::ActionRemoved))
        Rebuild();
    return QMenu::eventFilter(watched, event);
}

void TExportedMenu::Rebuild()
{
    // A list of its own, so removing actions in the loop does not disturb the iteration.
    const QList<QAction*> old = actions();
    for (QAction* copy : old) {
        removeAction(copy);
        delete copy;
    }
    if (!FSource)
        return;
    const QList<QAction*> originals = FSource->actions();
    for (QAction* original : originals) {
        auto* copy = new QAction(this);
        copy->setObjectName(original->objectName());
        Copy(original, copy);
        // With the copy as context, the connection ends when a rebuild deletes it, and the
        // captured pointer is not used afterwards.
        connect(original, &QAction::changed, copy, [this, original, copy] { Copy(original, copy); });
        // A disabled copy never triggers (QAction ignores it), and the original decides for itself as well.
        connect(copy, &QAction::triggered, original, [original] { original->trigger(); });
        addAction(copy);
    }
}

void TExportedMenu::Copy(const QAction* original, QAction* copy) const
{
    copy->setSeparator(original->isSeparator());
    copy->setText(original->text());
    copy->setShortcuts(original->shortcuts());
    copy->setIcon(original->icon());
    copy->setCheckable(original->isCheckable());
    copy->setChecked(original->isChecked());
    copy->setVisible(original->isVisible());
    // Worked out from the original each time, so switching the items back on needs no memory of
    // their earlier state: an item disabled in the original stays disabled.
    copy->setEnabled(FItemsEnabled && original->isEnabled());
}
