#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

// One item of a dbusmenu layout (com.canonical.dbusmenu.GetLayout), with the properties a host draws.
struct TDBusMenuItem {
    int Id = 0;
    QString Label; // as sent: "_" marks the accelerator
    QString Type;  // "separator" or empty
    bool Enabled = true;
    bool Visible = true;
    QVariantMap Properties;
    std::vector<TDBusMenuItem> Children;
};

// The part of a StatusNotifierItem host that a test needs, on a session bus of the test's own: it owns
// org.kde.StatusNotifierWatcher, so that Qt publishes a StatusNotifierItem rather than embedding the icon in an
// XEmbed tray, keeps the items that register, and works an item the way a panel does (its properties, its menu
// over dbusmenu, Activate).
class TStatusNotifierHost : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ RegisteredStatusNotifierItems)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ IsStatusNotifierHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ ProtocolVersion)
public:
    // Connects to the bus at `address` and takes the watcher's name. Throws std::runtime_error.
    explicit TStatusNotifierHost(const QString& address);
    ~TStatusNotifierHost() override;

    QStringList RegisteredStatusNotifierItems() const { return FItems; }
    bool IsStatusNotifierHostRegistered() const { return true; }
    int ProtocolVersion() const { return 0; }

    // The first registered item's bus name, once one registered within `limit`; the bus's events are served
    // meanwhile.
    std::optional<QString> WaitForItem(std::chrono::milliseconds limit);

    // A property of the item (org.kde.StatusNotifierItem); an invalid QVariant when it cannot be read.
    QVariant ItemProperty(const QString& item, const QString& name) const;
    // The item's menu path (its "Menu" property); empty when it has none.
    QString MenuPath(const QString& item) const;
    // AboutToShow(0) and then GetLayout(0, -1, []), as a panel does on a right click; nullopt when either failed.
    std::optional<TDBusMenuItem> OpenMenu(const QString& item) const;
    // Event(id, "clicked", 0, 0): a click on a menu item. False when the call failed.
    bool ClickMenuItem(const QString& item, int id) const;
    // Activate(x, y) / SecondaryActivate(x, y); false when the call failed.
    bool Activate(const QString& item) const;
    bool SecondaryActivate(const QString& item) const;

public slots:
    void RegisterStatusNotifierItem(const QString& service);
    void RegisterStatusNotifierHost(const QString& service);

signals:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierItemUnregistered(const QString& service);
    void StatusNotifierHostRegistered();

private:
    bool Call(const QString& item, const QString& path, const QString& interface, const QString& method,
              const QVariantList& arguments, QDBusMessage* reply = nullptr) const;

    QString FConnectionName;
    QDBusConnection FBus;
    QStringList FItems;
};

// Serves the events of the test process (the host's bus) while waiting: true when `done` held within `limit`.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);
