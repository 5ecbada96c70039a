// What every page of the window's stack offers the window: where the focus starts and which button goes
// back, plus the small helpers the pages share for naming their controls.
#pragma once

#include <QWidget>

class QAbstractButton;
class QLabel;
class QPlainTextEdit;

class TMPWindowPage : public QWidget {
    Q_OBJECT
public:
    explicit TMPWindowPage(QWidget* _parent = nullptr);

    // The control where the user acts first when the page is shown.
    virtual QWidget* focusTarget() const = 0;
    // The button Esc presses on this page; none on the pages before the drop list.
    virtual QAbstractButton* backButton() const { return nullptr; }

    // A button the page disabled stays unpressed, as it would for a click.
    static void press(QAbstractButton* _button);

protected:
    // An icon-only button: what it does, and the keys that press it when there are any.
    static void describeButton(QAbstractButton* _button, const QString& _name, const QString& _keys = {});
    // An edit takes its name from the label in front of it, which also becomes its buddy.
    static void label(QLabel* _label, QWidget* _edit);
    // Coordinates come in lines of 76 characters: a fixed-width font makes them an even block, and it is
    // never smaller than the desktop's own text. Loaded when the page first appears, not at start-up.
    static void useFixedFont(QPlainTextEdit& _memo);
};
