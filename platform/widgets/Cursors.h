#pragma once

#include <QCursor>
#include <QString>

// The screen's list of pointers by number, from which controls take theirs.

// The number under which the hand pointer is registered.
constexpr int crHandPoint = 5;

// Registers cursor under number, replacing whatever had that number.
void RegisterCursor(int number, const QCursor& cursor);
// The pointer registered under number; the standard arrow when none is.
QCursor CursorFor(int number);

// One of the program's pointer resources by name ("TANGAN": the hand pointer). A name that is not known, or whose
// picture cannot be loaded, gives the standard arrow, as a failed resource load leaves the default pointer.
QCursor LoadCursorResource(const QString& name);
