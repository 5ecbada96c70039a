// One message of a drop, drawn as a speech bubble between its author and its sending time.
#pragma once

#include <QObject>
#include <string>

class QLabel;
class QListWidgetItem;
class QWidget;
class TMessageBean;
class TMPBubble;

class TMPMessageItem : public QObject {
    Q_OBJECT
public:
    // Builds the view inside _owner, which must already be a row of a list; the view ends with the row.
    // _wid is the list's width, _user the nick name under which this client writes.
    TMPMessageItem(QListWidgetItem* _owner, float _wid, std::string _user);

    // Fills the view from the message and sizes it; the row's height must then be set to height().
    void setMessage(const TMessageBean& _msg);

    int height() const;
    // The list's new width; setMessage then lays the view out again for it.
    void setListWidth(float _wid) { FParentWid = _wid; }
    // True when the author is this client's user (exact, case-sensitive).
    bool isOwnMessage() const { return FCurAuthor == FcurUser; }

    // The view kept in a row's tag, or nullptr.
    static TMPMessageItem* fromRow(const QListWidgetItem* _row);

private:
    void layout();

    QWidget* FPanel;
    QLabel* FAutorLabel;
    QLabel* FDateLabel;
    TMPBubble* FMsgBubble;
    QLabel* FMsgText;
    float FParentWid;
    int FHeight = 100;
    std::string FcurUser;
    std::string FCurAuthor;
};
