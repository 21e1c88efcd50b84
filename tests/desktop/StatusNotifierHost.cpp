/*
 * Plays the panel's side of a tray icon over D-Bus, so that a test can read and work another
 * program's item and menu. An item registers through a slot the bus calls, which happens only
 * while events are served; PumpUntil does that, and WaitForItem relies on it. The name it returns
 * is then the target of the other calls, which go through the blocking Call. Menu calls first ask
 * the item for its menu path, and the layout that comes back is unpacked recursively into a tree.
 */
#include "StatusNotifierHost.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QThread>

#include <stdexcept>

namespace {

const QString WatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString ItemPath = QStringLiteral("/StatusNotifierItem");
const QString ItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString MenuInterface = QStringLiteral("com.canonical.dbusmenu");

// (ia{sv}av): id, properties, children (each a variant holding the same structure).
TDBusMenuItem ReadItem(const QDBusArgument& argument)
{
    TDBusMenuItem item;
    argument.beginStructure();
    // The reads must follow the order of the signature, since each one moves the argument on.
    argument >> item.Id >> item.Properties;
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        item.Children.push_back(ReadItem(child.variant().value<QDBusArgument>()));
    }
    argument.endArray();
    argument.endStructure();
    item.Label = item.Properties.value(QStringLiteral("label")).toString();
    item.Type = item.Properties.value(QStringLiteral("type")).toString();
    // An item leaves out properties that have their default value, so a missing "enabled" or
    // "visible" counts as true.
    item.Enabled = item.Properties.value(QStringLiteral("enabled"), true).toBool();
    item.Visible = item.Properties.value(QStringLiteral("visible"), true).toBool();
    return item;
}

} // namespace

// The condition is tested before the clock, so even a limit of 0 tests it once. The clock is read
// only between rounds, so a slow `done` can overrun the limit.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() >= limit.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}

// The object's address in the connection name keeps two hosts alive at once from sharing one
// connection.
TStatusNotifierHost::TStatusNotifierHost(const QString& address)
    : FConnectionName(QStringLiteral("corvanta-test-host-%1").arg(reinterpret_cast<quintptr>(this))),
      FBus(QDBusConnection::connectToBus(address, FConnectionName))
{
    if (!FBus.isConnected())
        throw std::runtime_error("cannot connect to the test's session bus " + address.toStdString());
    // The object goes up before the name is taken, so whoever sees the name appear finds the
    // object there.
    if (!FBus.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                             QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                 QDBusConnection::ExportAllProperties))
        throw std::runtime_error("cannot register the StatusNotifierWatcher object");
    if (!FBus.registerService(WatcherService))
        throw std::runtime_error("cannot take the name " + WatcherService.toStdString());
}

TStatusNotifierHost::~TStatusNotifierHost()
{
    FBus.unregisterService(WatcherService);
    FBus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
    QDBusConnection::disconnectFromBus(FConnectionName);
}

// message() is valid only during a call from the bus. "/StatusNotifierItem" sent by ":1.5" is kept
// as ":1.5"; a repeated name is kept once but announced again.
void TStatusNotifierHost::RegisterStatusNotifierItem(const QString& service)
{
    // An item names itself by its bus name, or by its object path on the caller's connection.
    const QString name = service.startsWith(QLatin1Char('/')) ? message().service() : service;
    if (!FItems.contains(name))
        FItems.append(name);
    emit StatusNotifierItemRegistered(name);
}

void TStatusNotifierHost::RegisterStatusNotifierHost(const QString&)
{
    emit StatusNotifierHostRegistered();
}

std::optional<QString> TStatusNotifierHost::WaitForItem(std::chrono::milliseconds limit)
{
    if (!PumpUntil([this] { return !FItems.isEmpty(); }, limit))
        return std::nullopt;
    return FItems.constFirst();
}

bool TStatusNotifierHost::Call(const QString& item, const QString& path, const QString& interface,
                               const QString& method, const QVariantList& arguments, QDBusMessage* reply) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(item, path, interface, method);
    call.setArguments(arguments);
    // Blocks for up to 10 seconds without serving the host's own slots. An error answer is handed
    // to `reply` too.
    const QDBusMessage answer = FBus.call(call, QDBus::Block, 10000);
    if (reply != nullptr)
        *reply = answer;
    return answer.type() == QDBusMessage::ReplyMessage;
}

QVariant TStatusNotifierHost::ItemProperty(const QString& item, const QString& name) const
{
    QDBusMessage reply;
    if (!Call(item, ItemPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
              {ItemInterface, name}, &reply) ||
        reply.arguments().isEmpty())
        return QVariant();
    // Get answers with a variant, so the value has to be taken out of its QDBusVariant.
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

QString TStatusNotifierHost::MenuPath(const QString& item) const
{
    const QVariant menu = ItemProperty(item, QStringLiteral("Menu"));
    // An unreadable property gives an empty path, on which OpenMenu and ClickMenuItem give up.
    return menu.value<QDBusObjectPath>().path();
}

std::optional<TDBusMenuItem> TStatusNotifierHost::OpenMenu(const QString& item) const
{
    const QString path = MenuPath(item);
    if (path.isEmpty())
        return std::nullopt;
    if (!Call(item, path, MenuInterface, QStringLiteral("AboutToShow"), {0}))
        return std::nullopt;
    QDBusMessage reply;
    // From the root 0, -1 asks for all levels and the empty list for all properties. The answer is
    // a revision and then the layout, hence at(1).
    if (!Call(item, path, MenuInterface, QStringLiteral("GetLayout"), {0, -1, QStringList()}, &reply) ||
        reply.arguments().size() != 2)
        return std::nullopt;
    return ReadItem(reply.arguments().at(1).value<QDBusArgument>());
}

bool TStatusNotifierHost::ClickMenuItem(const QString& item, int id) const
{
    const QString path = MenuPath(item);
    // The data must travel as a variant and the timestamp as unsigned, hence QDBusVariant and 0U.
    // True means the call was answered, not that the item acted: a disabled one may answer too.
    return !path.isEmpty() && Call(item, path, MenuInterface, QStringLiteral("Event"),
                                   {id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0U});
}

bool TStatusNotifierHost::Activate(const QString& item) const
{
    return Call(item, ItemPath, ItemInterface, QStringLiteral("Activate"), {10, 10});
}

bool TStatusNotifierHost::SecondaryActivate(const QString& item) const
{
    return Call(item, ItemPath, ItemInterface, QStringLiteral("SecondaryActivate"), {10, 10});
}
