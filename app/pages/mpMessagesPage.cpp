/*
 * Message page of an open drop: a message list bound to the window's model, a composer that grows
 * with its text, and buttons for reload, delete, send and back. The page filters events from the
 * composer, to turn Enter into send, and from the list's viewport, to run a one-time scroll on the
 * next paint. An empty-state sentence is made on the first showRowsOf but stays disarmed until
 * messagesShown(), so a list that is empty only because no drop is open says nothing. A copy
 * action and a context menu put selected messages on the clipboard as text.
 */
#include "mpMessagesPage.h"

#include "mpEmptyState.h"
#include "mpMessageItem.h"
#include "mpRoles.h"
#include "mpTexts.h"
#include "ui_mpMessagesPage.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTextBlock>
#include <algorithm>

namespace {

const char* const kComposerHint = "Your message";
const char* const kReadOnlyHint = "This drop is read-only: you cannot post messages here";
// On the first paint after scrollOnFirstPaint(), each scroll bar moves forward by this much, at
// most to its maximum.
constexpr int kFirstPaintScroll = 1000;

} // namespace

TMPMessagesPage::TMPMessagesPage(QWidget* _parent)
    : TMPWindowPage(_parent), ui(std::make_unique<Ui::TMPMessagesPage>()) {
    ui->setupUi(this);
    ui->lbMessageList->setItemDelegate(new TMPMessageItem(ui->lbMessageList));
    ui->lbMessageList->setRowsFollowWidth(true);
    ui->lbMessageList->viewport()->installEventFilter(this);
    describeButton(ui->btnReloadMsg, QStringLiteral("Reload messages"), QStringLiteral("F5"));
    describeButton(ui->btnDeleteDrop, QStringLiteral("Delete drop"));
    describeButton(ui->btnAddMessage, QStringLiteral("Send"), QStringLiteral("Enter"));
    describeButton(ui->btnBachToSrop, QStringLiteral("Back"), QStringLiteral("Esc"));
    ui->edtNewMessage->setAccessibleName(QStringLiteral("Message"));
    ui->lbMessageList->setAccessibleName(QStringLiteral("Messages"));
    ui->edtNewMessage->installEventFilter(this);
    connect(ui->edtNewMessage, &QPlainTextEdit::textChanged, this, &TMPMessagesPage::fitComposer);
    fitComposer();
    makeMessageCopy();
}

// The filters are removed before the ui object is destroyed. The QWidget base deletes the child
// widgets later, and events sent then would otherwise reach eventFilter, which reads ui.
TMPMessagesPage::~TMPMessagesPage() {
    ui->lbMessageList->viewport()->removeEventFilter(this);
    ui->edtNewMessage->removeEventFilter(this);
}

QWidget* TMPMessagesPage::focusTarget() const {
    return ui->edtNewMessage;
}

QAbstractButton* TMPMessagesPage::backButton() const {
    return ui->btnBachToSrop;
}

void TMPMessagesPage::showRowsOf(QAbstractItemModel* _model) {
    ui->lbMessageList->setModel(_model);
    // The model is set on each call; the empty state is made only once.
    if (FNoMessages)
        return;
    FNoMessages = new TMPEmptyState(*ui->lbMessageList, QStringLiteral("No messages yet"));
    // Empty only because no drop was opened yet: no sentence until one is.
    FNoMessages->setArmed(false);
}

void TMPMessagesPage::messagesShown() {
    if (ui->lbMessageList->model() && ui->lbMessageList->model()->rowCount() > 0)
        ui->lbMessageList->scrollToBottom();
    if (FNoMessages)
        FNoMessages->setArmed(true);
}

bool TMPMessagesPage::atBottom() const {
    const QScrollBar* bar = ui->lbMessageList->verticalScrollBar();
    // A list too short to scroll has a maximum of 0 and counts as at the bottom.
    return bar->value() >= bar->maximum();
}

void TMPMessagesPage::scrollToBottom() {
    ui->lbMessageList->scrollToBottom();
}

void TMPMessagesPage::scrollOnFirstPaint() {
    FScrollOnPaint = true;
}

void TMPMessagesPage::showAuthor(const QString& _nick) {
    ui->lblNickAutor->setText(MPText::kWritingAs + _nick);
}

void TMPMessagesPage::allowPosting(bool _canPost) {
    ui->btnAddMessage->setEnabled(_canPost);
    QPlainTextEdit* edit = ui->edtNewMessage;
    edit->setReadOnly(!_canPost);
    edit->setPlaceholderText(QString::fromUtf8(_canPost ? kComposerHint : kReadOnlyHint));
    // Making a drop read-only also discards any draft in the composer.
    if (!_canPost)
        edit->clear();
}

std::string TMPMessagesPage::messageText() const {
    return ui->edtNewMessage->toPlainText().toStdString();
}

void TMPMessagesPage::clearMessage() {
    ui->edtNewMessage->clear();
}

TMPListView* TMPMessagesPage::list() const {
    return ui->lbMessageList;
}

QAbstractButton* TMPMessagesPage::reloadButton() const {
    return ui->btnReloadMsg;
}

QAbstractButton* TMPMessagesPage::deleteButton() const {
    return ui->btnDeleteDrop;
}

QAbstractButton* TMPMessagesPage::sendButton() const {
    return ui->btnAddMessage;
}

bool TMPMessagesPage::eventFilter(QObject* _watched, QEvent* _event) {
    // Only composer key presses that composerKey takes are swallowed; all other events go on to
    // the base filter.
    if (_watched == ui->edtNewMessage && _event->type() == QEvent::KeyPress &&
        composerKey(static_cast<QKeyEvent*>(_event)))
        return true;
    if (_watched == ui->lbMessageList->viewport() && _event->type() == QEvent::Paint && FScrollOnPaint) {
        // The flag is cleared first, so the scroll runs on one paint only.
        FScrollOnPaint = false;
        QAbstractItemView* list = ui->lbMessageList;
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->value() + kFirstPaintScroll);
        list->horizontalScrollBar()->setValue(list->horizontalScrollBar()->value() + kFirstPaintScroll);
    }
    return TMPWindowPage::eventFilter(_watched, _event);
}

bool TMPMessagesPage::composerKey(QKeyEvent* _key) {
    if (_key->key() != Qt::Key_Return && _key->key() != Qt::Key_Enter)
        return false;
    // Shift with Return or Enter inserts a line break instead of sending; other keys return false
    // and reach the editor.
    if (_key->modifiers() & Qt::ShiftModifier) {
        ui->edtNewMessage->insertPlainText(QStringLiteral("\n"));
        return true;
    }
    // Enter sends; the send button decides whether this drop takes messages.
    press(ui->btnAddMessage);
    return true;
}

void TMPMessagesPage::fitComposer() {
    // From one line up to five, then it scrolls.
    QPlainTextEdit* edit = ui->edtNewMessage;
    int lines = 0;
    for (QTextBlock block = edit->document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    lines = std::clamp(lines, 1, 5);
    const int margins = static_cast<int>(edit->document()->documentMargin() * 2) + edit->frameWidth() * 2 +
                        edit->contentsMargins().top() + edit->contentsMargins().bottom();
    // With a line spacing of 17 and 10 pixels of margins, three lines give 61 pixels, while one
    // line gives 27, raised to the 34-pixel minimum.
    edit->setFixedHeight(std::max(34, lines * edit->fontMetrics().lineSpacing() + margins));
}

void TMPMessagesPage::makeMessageCopy() {
    QListView* list = ui->lbMessageList;
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto* copy = new QAction(QStringLiteral("Copy"), list);
    copy->setObjectName(QStringLiteral("actCopyMessage"));
    copy->setShortcut(QKeySequence::Copy);
    // Widget context: Ctrl+C copies only while the list has focus.
    copy->setShortcutContext(Qt::WidgetShortcut);
    connect(copy, &QAction::triggered, this, &TMPMessagesPage::copyMessages);
    list->addAction(copy);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list, &QWidget::customContextMenuRequested, this, [this, list, copy](const QPoint& _at) {
        // The row under the pointer is the one meant, unless it is part of a larger selection.
        const QModelIndex row = list->indexAt(_at);
        if (row.isValid() && !list->selectionModel()->isSelected(row))
            list->setCurrentIndex(row);
        copy->setEnabled(!copiedMessages().isEmpty());
        QMenu menu(list);
        menu.addAction(copy);
        menu.exec(list->viewport()->mapToGlobal(_at));
        // Re-enabled after the menu, so an empty check before the menu does not leave the shortcut
        // disabled.
        copy->setEnabled(true);
    });
}

QString TMPMessagesPage::copiedMessages() const {
    // Several in the order shown.
    QModelIndexList rows = ui->lbMessageList->selectionModel()->selectedIndexes();
    // With nothing selected, the current row alone is copied.
    if (rows.isEmpty() && ui->lbMessageList->currentIndex().isValid())
        rows << ui->lbMessageList->currentIndex();
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& _a, const QModelIndex& _b) { return _a.row() < _b.row(); });
    QStringList texts;
    // Each line reads "author, date time: text", and rows are joined with newlines.
    for (const QModelIndex& row : rows)
        texts << QStringLiteral("%1, %2 %3: %4")
                     .arg(row.data(TMPRole::Author).toString(), row.data(TMPRole::Date).toString(),
                          row.data(TMPRole::Time).toString(), row.data(TMPRole::Text).toString());
    return texts.join(QLatin1Char('\n'));
}

void TMPMessagesPage::copyMessages() {
    const QString text = copiedMessages();
    // When there is nothing to copy, the clipboard is left as it was.
    if (QClipboard* clipboard = QGuiApplication::clipboard(); clipboard && !text.isEmpty())
        clipboard->setText(text);
}
