#include "mpNotifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QStringList>
#include <QVariantMap>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kDefaultAction = QStringLiteral("default");

} // namespace

TMPNotifier::TMPNotifier(QObject* _parent) : QObject(_parent) {}

// Joins the bus at the first notification. A desktop session announces its bus; without one, libdbus
// would start a bus of its own on the X display, which no notification service listens to.
bool TMPNotifier::onBus() {
    if (FJoined)
        return FOnBus;
    FJoined = true;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") &&
        (runtime.isEmpty() || !QFileInfo::exists(QString::fromLocal8Bit(runtime) + QStringLiteral("/bus"))))
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    FOnBus = bus.isConnected();
    if (!FOnBus)
        return false;
    // From whichever process owns the service name now or later.
    bus.connect(QString(), kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                SLOT(actionInvoked(uint, QString)));
    bus.connect(QString(), kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                SLOT(notificationClosed(uint, uint)));
    return true;
}

void TMPNotifier::notify(const QString& _dropID, const QString& _alias) {
    if (!onBus())
        return;
    if (FPending.contains(_dropID)) {
        FAgain.insert(_dropID, _alias);
        return;
    }
    send(_dropID, _alias);
}

void TMPNotifier::send(const QString& _dropID, const QString& _alias) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("mosspost"));
    call << QStringLiteral("Mosspost Messenger") << FIdOfDrop.value(_dropID, 0u) << QStringLiteral("mosspost")
         << _alias << QStringLiteral("New messages") << QStringList{kDefaultAction, QStringLiteral("Open")}
         << hints << -1;
    FPending.insert(_dropID);
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, _dropID](QDBusPendingCallWatcher* _w) {
        _w->deleteLater();
        const QDBusPendingReply<uint> reply = *_w;
        // No service, or one that refused: the notification is simply not shown.
        sent(_dropID, reply.isError() ? 0u : reply.value());
    });
}

void TMPNotifier::sent(const QString& _dropID, uint _id) {
    FPending.remove(_dropID);
    if (_id != 0) {
        FDropOfId.remove(FIdOfDrop.value(_dropID, 0u));
        FIdOfDrop.insert(_dropID, _id);
        FDropOfId.insert(_id, _dropID);
    }
    if (FAgain.contains(_dropID))
        send(_dropID, FAgain.take(_dropID));
}

void TMPNotifier::actionInvoked(uint _id, const QString& _action) {
    if (_action == kDefaultAction && FDropOfId.contains(_id))
        emit openRequested(FDropOfId.value(_id));
}

void TMPNotifier::notificationClosed(uint _id, uint) {
    // A closed notification cannot be replaced; the drop's next one stands by itself.
    const QString drop = FDropOfId.take(_id);
    if (!drop.isEmpty())
        FIdOfDrop.remove(drop);
}
