#pragma once

#include <QIcon>
#include <QList>
#include <QObject>

// A list of same-sized pictures, reached by index.
class TImageList : public QObject {
    Q_OBJECT
public:
    explicit TImageList(QObject* owner = nullptr) : QObject(owner) {}

    void Add(const QIcon& picture) { FImages.append(picture); }
    int Count() const { return static_cast<int>(FImages.size()); }
    // The picture at index, or an empty icon.
    QIcon GetIcon(int index) const { return FImages.value(index); }

private:
    QList<QIcon> FImages;
};
