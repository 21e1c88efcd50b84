#pragma once

#include <QIcon>
#include <QImage>
#include <QString>

// The tray's still picture with what the user should see at a glance: a badge with the number of messages
// announced since the user last looked (top right) and an error mark when an active account's last check failed
// (bottom left). Both are drawn at the pixel size the tray asks for, on the artwork drawn for that size, so they
// stay sharp at 22, 32 and 48 px and on screens of twice the density.
class TTrayPicture {
public:
    // The still artwork at every size it was drawn at: the 32 px application icon, the tray sizes and the large
    // icons.
    static QIcon StillArtwork();
    // `artwork` with the badge and the mark, drawn whenever a size is asked for; the artwork itself when the count
    // is 0 and there is no error.
    static QIcon Decorate(const QIcon& artwork, int count, bool error);
    // One picture `pixels` wide and high (device pixels).
    static QImage Draw(const QIcon& artwork, int count, bool error, int pixels);
    // What the badge says: the count up to 99, "99+" above; empty for 0 or less.
    static QString BadgeText(int count);
};
