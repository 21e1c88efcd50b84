#pragma once

#include <QIcon>
#include <QString>

#include <initializer_list>

// Icons from PNG files (the program's artwork in its resources) that read a picture only when one is drawn: the
// tray asks for one size, a window's icon only once the window is shown, an animation's frames once it runs. The
// format is named, so no image plugin is loaded to guess it.
// files: one file per size it was drawn at (its size read from the file's header, not decoded). A size asked for
// that was not drawn is scaled down from the nearest larger one, or up from the largest, as QIcon does.
QIcon PngIcon(std::initializer_list<QString> files);
QIcon PngIcon(const QString& file);
