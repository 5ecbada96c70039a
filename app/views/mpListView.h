// The view of the window's three lists: rows painted by a delegate over a list model, colours read from
// the style sheet in force, and rows whose height follows the width laid out again when the width changes,
// at the same place in the list.
#pragma once

#include "mpRowColours.h"

#include <QListView>
#include <QPersistentModelIndex>
#include <optional>

class QLabel;

class TMPListView : public QListView {
    Q_OBJECT
public:
    explicit TMPListView(QWidget* _parent = nullptr);

    // The delegate's rows are as tall as their width lets their text be (bubbles).
    void setRowsFollowWidth(bool _follow) { FFollowWidth = _follow; }
    // The colours of the rows under the style sheet in force.
    const TMPRowColours& rowColours() const;
    // The colours for a row painted in _widget: its view's, or those of a plain palette.
    static TMPRowColours coloursOf(const QWidget* _widget, const QPalette& _palette);
    void doItemsLayout() override;

protected:
    void resizeEvent(QResizeEvent* _event) override;
    void changeEvent(QEvent* _event) override;
    void mouseMoveEvent(QMouseEvent* _event) override;

private:
    // Where the reader is: the row at the top and how far it is scrolled out, or the list's end.
    struct TPlace {
        QPersistentModelIndex top;
        int above = 0;
        bool atEnd = false;
    };
    TPlace placeInList() const;
    void goTo(const TPlace& _place);

    // Hidden labels named as the row parts the style sheets colour: the rows paint in their colours.
    QLabel* FTextProbe;
    QLabel* FSecondaryProbe;
    mutable std::optional<TMPRowColours> FColours;
    bool FFollowWidth = false;
    int FLaidOutWidth = -1;
    // A new width waits for its layout: the place to keep, and the layouts run for it.
    std::optional<TPlace> FAnchor;
    int FPasses = 0;
};
