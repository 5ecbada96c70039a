#include "mpRowView.h"

#include <QFont>
#include <QLabel>
#include <QWidget>
#include <stdexcept>

QListWidget& TMPRowView::listOf(QListWidgetItem* _row) {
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
    auto* label = new QLabel(_parent);
    label->setObjectName(_name);
    label->setTextFormat(Qt::PlainText);
    label->setText(QString(_spaces, ' ') + QString::fromStdString(_text));
    return label;
}
