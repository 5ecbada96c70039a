// The colours the row delegates paint with, in one place: the window's style gives them from its palette
// (see TMPListView::setRowColours); a view under no style paints in its Qt palette's colours.
#pragma once

#include <QColor>
#include <QPalette>

class TMPStyle;

struct TMPRowColours {
    QColor text;              // aliases and authors
    QColor textDisabled;      // the same while the list is disabled
    QColor secondary;         // type names and date lines
    QColor secondaryDisabled; // the same while the list is disabled
    QColor ownBubble{0xD2, 0x69, 0x1E};
    QColor otherBubble{0x00, 0x00, 0xFF};
    // White on the chocolate fill reads at 3.6:1, under the 4.5:1 that text needs; black reads at 5.8:1.
    QColor ownBubbleText{Qt::black};
    QColor otherBubbleText{Qt::white};
    QColor buttonHover; // behind the search hit's import button under the pointer

    // Colours of a plain palette, for a view under no style sheet.
    static TMPRowColours fromPalette(const QPalette& _palette);
    // The colours of a style, from the palette its sheet is built of: the rows match the controls around
    // them. Throws EMPIOException when the palette lacks one.
    static TMPRowColours fromStyle(const TMPStyle& _style);

    const QColor& primary(bool _enabled) const { return _enabled ? text : textDisabled; }
    const QColor& secondaryText(bool _enabled) const { return _enabled ? secondary : secondaryDisabled; }
};
