/*
 * Implements the helpers every page shares. press clicks only enabled buttons, describeButton and
 * label give controls accessible names and tooltips, and useFixedFont sets a memo's font.
 */
#include "mpWindowPage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <algorithm>

TMPWindowPage::TMPWindowPage(QWidget* _parent) : QWidget(_parent) {}

void TMPWindowPage::press(QAbstractButton* _button) {
    if (_button && _button->isEnabled())
        _button->click();
}

void TMPWindowPage::describeButton(QAbstractButton* _button, const QString& _name, const QString& _keys) {
    _button->setAccessibleName(_name);
    // Example: Back with Esc gives the tooltip Back (Esc), while an empty key string leaves just
    // Back.
    _button->setToolTip(_keys.isEmpty() ? _name : QStringLiteral("%1 (%2)").arg(_name, _keys));
}

void TMPWindowPage::label(QLabel* _label, QWidget* _edit) {
    _label->setBuddy(_edit);
    _edit->setAccessibleName(_label->text());
}

void TMPWindowPage::useFixedFont(QPlainTextEdit& _memo) {
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const qreal desktop = QApplication::font().pointSizeF();
    if (desktop > 0)
        fixed.setPointSizeF(std::max(fixed.pointSizeF(), desktop));
    // Comparing first keeps a repeat call from setting the same font again.
    if (_memo.font() != fixed)
        _memo.setFont(fixed);
}
