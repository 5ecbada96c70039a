// Desktop notifications through the freedesktop notification service on the session bus. One per drop:
// a drop's new notification replaces its previous one. Clicking one asks the window to open its drop.
// Without a bus or a service nothing is shown and nothing fails.
#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

class TMPNotifier : public QObject {
    Q_OBJECT
public:
    explicit TMPNotifier(QObject* _parent = nullptr);

    // Sent without waiting for the service. Names the drop only: never a message's text.
    void notify(const QString& _dropID, const QString& _alias);

signals:
    void openRequested(const QString& _dropID);

private slots:
    void actionInvoked(uint _id, const QString& _action);
    void notificationClosed(uint _id, uint _reason);

private:
    bool onBus();
    void send(const QString& _dropID, const QString& _alias);
    void sent(const QString& _dropID, uint _id);

    bool FJoined = false;
    bool FOnBus = false;
    QHash<QString, uint> FIdOfDrop;
    QHash<uint, QString> FDropOfId;
    // Drops whose Notify has not been answered yet, and the alias of one more to send after it, so that the
    // second replaces the first instead of standing beside it.
    QSet<QString> FPending;
    QHash<QString, QString> FAgain;
};
