// Helpers the row views share: where a row's view widget lives and how views find each other.
#pragma once

#include <QListWidget>
#include <QListWidgetItem>
#include <string>

class QLabel;
class QWidget;

class TMPRowView {
public:
    // The list a row belongs to; rows must be added to their list before a view is built in them.
    static QListWidget& listOf(QListWidgetItem* _row);

    // The view of type T that lives in the row's widget, or nullptr.
    template <class T> static T* viewOf(const QListWidgetItem* _row) {
        if (_row == nullptr || _row->listWidget() == nullptr)
            return nullptr;
        QWidget* panel = _row->listWidget()->itemWidget(const_cast<QListWidgetItem*>(_row));
        return panel == nullptr ? nullptr : panel->findChild<T*>(QString(), Qt::FindDirectChildrenOnly);
    }

    // A one-line plain-text label (record texts never render as markup) named for tests, after _spaces
    // spaces; a text too wide for it ends in "…".
    static QLabel* makeLabel(QWidget* _parent, const char* _name, const std::string& _text, int _spaces);

    // Gives a label a font of its own (pixel size, weight): fonts of the page do not reach it, and the
    // window's style sheets set no fonts.
    static void ownFont(QWidget& _label, int _pixelSize, bool _bold);
};
