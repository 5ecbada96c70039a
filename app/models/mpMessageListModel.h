// The messages of the open drop as rows: author, text and sending time of copies of the session's messages,
// and whether this client's user wrote them.
#pragma once

#include "mpDrop.h"
#include "mpRowListModel.h"

class TMPMessageListModel : public TMPRowListModel<TMessageBean> {
    Q_OBJECT
public:
    explicit TMPMessageListModel(QObject* _parent = nullptr);

    // Follows the messages of an outcome, matched by drop and message identity; _user is the nick under
    // which this client writes, which decides the rows that are the user's own.
    void showMessages(const std::string& _user, TMessageList _messages);
    const std::string& user() const { return FUser; }
    // "<author>, <date> <time>: <text>", with the date and time the bubble shows.
    static QString accessibleText(const TMessageBean& _message);
    // The bubble's date line: "sent at: <date> <time>" as delivered.
    static QString sentAt(const TMessageBean& _message);

protected:
    std::string key(const TMessageBean& _message) const override;
    QVariant value(const TMessageBean& _message, int _role) const override;
    QList<int> shownRoles() const override;

private:
    std::string FUser;
};
