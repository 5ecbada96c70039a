/*
 * Shared helpers for row views: finding a row's list, giving a label its own font, and making
 * one-line labels that elide instead of clipping.
 */
#include "mpRowView.h"

#include <QFont>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QWidget>
#include <stdexcept>

namespace {

// A one-line label that ends a text too long for its row with "…" instead of cutting it off.
class TMPElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    // A zero minimum width lets layouts shrink the label below its text, which leaves paintEvent
    // to elide it.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        drawFrame(&painter);
        const QRect box = contentsRect();
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, box.width());
        style()->drawItemText(&painter, box, alignment(), palette(), isEnabled(), shown, foregroundRole());
    }
};

} // namespace

QListWidget& TMPRowView::listOf(QListWidgetItem* _row) {
    // Throws std::invalid_argument for a null row or for one not yet added to a list.
    if (_row == nullptr || _row->listWidget() == nullptr)
        throw std::invalid_argument("A row view needs a row that is already in a list");
    return *_row->listWidget();
}

void TMPRowView::ownFont(QWidget& _label, int _pixelSize, bool _bold) {
    QFont f = _label.font();
    f.setPixelSize(_pixelSize);
    f.setBold(_bold);
    _label.setFont(f);
}

QLabel* TMPRowView::makeLabel(QWidget* _parent, const char* _name, const std::string& _text, int _spaces) {
    auto* label = new TMPElidedLabel(_parent);
    label->setObjectName(_name);
    label->setTextFormat(Qt::PlainText);
    // _spaces of 2 with "Bob" shows "  Bob".
    label->setText(QString(_spaces, ' ') + QString::fromStdString(_text));
    return label;
}
