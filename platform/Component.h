#pragma once

#include <QObject>
#include <QString>

#include <string>

// Components are QObjects: the owner is the parent, the component's Name its objectName.

// The direct child of owner with that name and type, or nullptr.
template <class T> T* FindComponent(const QObject* owner, const std::string& name)
{
    return owner->findChild<T*>(QString::fromStdString(name), Qt::FindDirectChildrenOnly);
}
