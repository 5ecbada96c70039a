/*
 * Answers the roles of TMPMessageListModel for one message and keeps the nick that decides which
 * rows are the user's own. showMessages first tells the views of a change of nick, then lets the
 * base follow the new list.
 */
#include "mpMessageListModel.h"

#include "mpRoles.h"

TMPMessageListModel::TMPMessageListModel(QObject* _parent) : TMPRowListModel(_parent) {}

void TMPMessageListModel::showMessages(const std::string& _user, TMessageList _messages) {
    // A new nick can flip Own on kept rows whose records did not change. replace compares the old
    // and new record under the same FUser, so it would miss that change; every row is therefore
    // told of Own before the list is followed.
    if (_user != FUser) {
        FUser = _user;
        allRowsChanged({TMPRole::Own});
    }
    showRows(std::move(_messages));
}

QString TMPMessageListModel::sentAt(const TMessageBean& _message) {
    return QStringLiteral("sent at: ") + QString::fromStdString(_message.msgDate()) + ' ' +
           QString::fromStdString(_message.msgTime());
}

QString TMPMessageListModel::accessibleText(const TMessageBean& _message) {
    return QString::fromStdString(_message.author()) + QStringLiteral(", ") +
           QString::fromStdString(_message.msgDate()) + ' ' + QString::fromStdString(_message.msgTime()) +
           QStringLiteral(": ") + QString::fromStdString(_message.message());
}

// For example, message 7 of drop "d1" gets the key "d1#7".
std::string TMPMessageListModel::key(const TMessageBean& _message) const {
    // Message numbers are the service's per drop; another drop's messages are other rows.
    return _message.dropID() + '#' + std::to_string(_message.msgID());
}

QVariant TMPMessageListModel::value(const TMessageBean& _message, int _role) const {
    switch (_role) {
    case Qt::DisplayRole:
    case TMPRole::Text:
        return QString::fromStdString(_message.message());
    case Qt::AccessibleTextRole:
        return accessibleText(_message);
    case TMPRole::Author:
        return QString::fromStdString(_message.author());
    case TMPRole::Date:
        return QString::fromStdString(_message.msgDate());
    case TMPRole::Time:
        return QString::fromStdString(_message.msgTime());
    case TMPRole::SentAt:
        return sentAt(_message);
    case TMPRole::Own:
        // Plain string equality, so a difference in case alone makes a message not the user's own.
        return _message.author() == FUser;
    case TMPRole::MessageId:
        return _message.msgID();
    case TMPRole::DropId:
        return QString::fromStdString(_message.dropID());
    default:
        return {};
    }
}

// MessageId and DropId are both part of the key, so a kept row never differs in them and they are
// not compared.
QList<int> TMPMessageListModel::shownRoles() const {
    return {Qt::DisplayRole, TMPRole::Text, Qt::AccessibleTextRole, TMPRole::Author,
            TMPRole::Date,   TMPRole::Time, TMPRole::SentAt,        TMPRole::Own};
}
