// The messages page: the open drop's messages painted as bubbles, the composer under them (Enter sends,
// Shift+Enter starts a new line) and Copy for the selected messages.
#pragma once

#include "mpWindowPage.h"

#include <memory>
#include <string>

namespace Ui {
class TMPMessagesPage;
}
class QAbstractItemModel;
class QKeyEvent;
class TMPEmptyState;
class TMPListView;

class TMPMessagesPage : public TMPWindowPage {
    Q_OBJECT
public:
    explicit TMPMessagesPage(QWidget* _parent = nullptr);
    ~TMPMessagesPage() override;

    QWidget* focusTarget() const override;
    QAbstractButton* backButton() const override;
    // The list shows _model's rows (the model stays the window's); once only.
    void showRowsOf(QAbstractItemModel* _model);
    // A drop was opened or reloaded: the list goes to its newest message, and says so when it has none.
    void messagesShown();
    bool atBottom() const;
    void scrollToBottom();
    // The first paint after start-up scrolls the list to its end.
    void scrollOnFirstPaint();
    // "Writing as" the nick of the settings.
    void showAuthor(const QString& _nick);
    // A drop that takes no messages gets a read-only composer that says why, and no send button.
    void allowPosting(bool _canPost);
    std::string messageText() const;
    void clearMessage();

    TMPListView* list() const;
    QAbstractButton* reloadButton() const;
    QAbstractButton* deleteButton() const;
    QAbstractButton* sendButton() const;

protected:
    bool eventFilter(QObject* _watched, QEvent* _event) override;

private:
    bool composerKey(QKeyEvent* _key);
    void fitComposer();
    void makeMessageCopy();
    // Each selected message (or the current one) as one line of author and date, then its text.
    QString copiedMessages() const;
    void copyMessages();

    std::unique_ptr<Ui::TMPMessagesPage> ui;
    TMPEmptyState* FNoMessages = nullptr; // owned by the list
    bool FScrollOnPaint = false;
};
