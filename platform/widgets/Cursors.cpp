/*
 * Keeps one map of cursors by number for the whole process and builds cursors from a fixed table
 * of resource pictures. Loading a cursor does not register it; the two meet only in the caller.
 * Both lookups fall back to the arrow.
 */
#include "Cursors.h"

#include <QPixmap>

#include <map>

namespace {

std::map<int, QCursor>& Registry()
{
    static std::map<int, QCursor> cursors;
    return cursors;
}

struct TCursorResource {
    const char* Name;
    const char* Path;
    int HotX;
    int HotY;
};

// The hotspot of the hand is the tip of its index finger.
constexpr TCursorResource CursorResources[] = {
    {"TANGAN", ":/cursors/tangan.png", 9, 1},
};

} // namespace

void RegisterCursor(int number, const QCursor& cursor)
{
    Registry()[number] = cursor;
}

QCursor CursorFor(int number)
{
    // Looked up with find, since operator[] would add an entry for an unknown number.
    const auto found = Registry().find(number);
    return found != Registry().end() ? found->second : QCursor(Qt::ArrowCursor);
}

QCursor LoadCursorResource(const QString& name)
{
    for (const TCursorResource& resource : CursorResources) {
        if (name.compare(QLatin1String(resource.Name), Qt::CaseInsensitive) != 0)
            continue;
        const QPixmap picture(QString::fromLatin1(resource.Path));
        // Leaves the loop for the arrow below.
        if (picture.isNull())
            break;
        return QCursor(picture, resource.HotX, resource.HotY);
    }
    return QCursor(Qt::ArrowCursor);
}
