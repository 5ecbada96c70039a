/*
 * Builds one message row as a widget panel set into a QListWidget row: an author label, a filled
 * bubble holding the wrapped message text, and a date line, stacked in a vertical layout. The item
 * object is a direct child of the panel, which is how fromRow finds it again through the row's
 * widget. setMessage stores the author and lets layout() size and style the parts for the current
 * list width. It then fills the texts and derives the row height from the text's wrapped height.
 * Words too wide for the text area first get break points between graphemes.
 */
#include "mpMessageItem.h"

#include "mpBubble.h"
#include "mpDrop.h"
#include "mpRowView.h"

#include <QFontMetrics>
#include <QLabel>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

namespace {
constexpr int kFrameExtra = 65; // author line + date line + bubble padding around the text
constexpr int kAuthorHeight = 22;
constexpr int kDateHeight = 14;
constexpr int kTextLeft = 10;
constexpr int kTextTop = 20;
// The text area is the list width less this; a 400-pixel list gives 360 pixels of text.
constexpr int kTextMargin = 40;
const QColor kOwnFill(0xD2, 0x69, 0x1E);
const QColor kOtherFill(0x00, 0x00, 0xFF);
const QChar kBreakHere(0x200B); // zero-width space: a place where a line may break

// A label wraps only between words, so a word wider than the bubble (a link, a key) would be cut off:
// such words get a break opportunity between every two characters.
QString breakLongWords(const QString& _text, const QFontMetrics& _metrics, int _width) {
    QString out;
    qsizetype done = 0;
    const QRegularExpression word(QStringLiteral("\\S+"));
    for (auto it = word.globalMatch(_text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (_metrics.horizontalAdvance(m.captured()) <= _width)
            continue;
        out += _text.mid(done, m.capturedStart() - done);
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, m.captured());
        qsizetype from = 0;
        // Breaks go between graphemes, not code units, so a surrogate pair or a letter with its
        // accent is never split.
        for (qsizetype to = graphemes.toNextBoundary(); to > 0; to = graphemes.toNextBoundary()) {
            out += m.captured().mid(from, to - from);
            if (to < m.capturedLength())
                out += kBreakHere;
            from = to;
        }
        done = m.capturedEnd();
    }
    // When no word was too wide, the input comes back as is; otherwise the tail after the last
    // long word is appended. For "hi abcdef" with only "abcdef" too wide, the result is "hi " and
    // then the letters a to f with a break between each two, and none after "f".
    return done == 0 ? _text : out + _text.mid(done);
}
} // namespace

TMPMessageItem::TMPMessageItem(QListWidgetItem* _owner, float _wid, std::string _user)
    : FParentWid(_wid), FcurUser(std::move(_user)) {
    QListWidget& list = TMPRowView::listOf(_owner);
    FPanel = new QWidget;
    FPanel->setObjectName("FPanel");
    // Making the panel this object's parent ties this object's lifetime to the panel and lets
    // viewOf find it as a direct child.
    setParent(FPanel);
    FAutorLabel = new QLabel(FPanel);
    FAutorLabel->setObjectName("FAutorLabel");
    FDateLabel = new QLabel(FPanel);
    FDateLabel->setObjectName("FDateLabel");
    FMsgBubble = new TMPBubble(FPanel);
    FMsgText = new QLabel(FMsgBubble);
    FMsgText->setObjectName("FMsgText");
    auto* box = new QVBoxLayout(FPanel);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addWidget(FAutorLabel);
    box->addWidget(FMsgBubble, 1);
    box->addWidget(FDateLabel);
    list.setItemWidget(_owner, FPanel);
}

TMPMessageItem* TMPMessageItem::fromRow(const QListWidgetItem* _row) {
    return TMPRowView::viewOf<TMPMessageItem>(_row);
}

int TMPMessageItem::height() const {
    return FHeight;
}

void TMPMessageItem::setMessage(const TMessageBean& _msg) {
    // The author must be set before layout(), which picks the bubble fill from isOwnMessage().
    FCurAuthor = _msg.author();
    layout();
    FAutorLabel->setText(QString::fromStdString(_msg.author()));
    FDateLabel->setText(QStringLiteral("sent at: ") + QString::fromStdString(_msg.msgDate()) + ' ' +
                        QString::fromStdString(_msg.msgTime()));
    const int textWidth = FMsgText->width();
    FMsgText->setText(
        breakLongWords(QString::fromStdString(_msg.message()), FMsgText->fontMetrics(), textWidth));
    const int bubbleHeight = FMsgText->heightForWidth(textWidth);
    FMsgText->resize(textWidth, bubbleHeight);
    // The text width comes from the geometry layout() just set; a text 48 pixels tall gives a row
    // 113 pixels tall.
    FHeight = bubbleHeight + kFrameExtra;
    FPanel->resize(FPanel->width(), FHeight);
}

void TMPMessageItem::layout() {
    const int width = static_cast<int>(FParentWid);
    FHeight = 100;
    FPanel->resize(width, FHeight);
    FAutorLabel->setFixedHeight(kAuthorHeight);
    FAutorLabel->setTextFormat(Qt::PlainText);
    FAutorLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    FDateLabel->setFixedHeight(kDateHeight);
    FDateLabel->setTextFormat(Qt::PlainText);
    FDateLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    TMPRowView::ownFont(*FDateLabel, 9, false);

    FMsgBubble->setFill(isOwnMessage() ? kOwnFill : kOtherFill);
    FMsgText->setWordWrap(true);
    FMsgText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    FMsgText->setTextFormat(Qt::PlainText);
    TMPRowView::ownFont(*FMsgText, 20, false);
    // Set, not added to: a new width lays the view out again.
    FMsgText->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    FMsgText->setGeometry(kTextLeft, kTextTop, width - kTextMargin, 0);
}
