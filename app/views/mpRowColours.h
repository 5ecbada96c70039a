// The colours the row delegates paint with, in one place: the view fills them from the style sheet that
// is in force (see TMPListView), the bubbles keep their fixed fills.
#pragma once

#include <QColor>
#include <QPalette>

struct TMPRowColours {
    QColor text;              // aliases and authors
    QColor textDisabled;      // the same while the list is disabled
    QColor secondary;         // type names and date lines
    QColor secondaryDisabled; // the same while the list is disabled
    QColor ownBubble{0xD2, 0x69, 0x1E};
    QColor otherBubble{0x00, 0x00, 0xFF};
    QColor bubbleText{Qt::white};
    QColor buttonHover; // behind the search hit's import button under the pointer

    // Colours of a plain palette, for a view under no style sheet.
    static TMPRowColours fromPalette(const QPalette& _palette);

    const QColor& primary(bool _enabled) const { return _enabled ? text : textDisabled; }
    const QColor& secondaryText(bool _enabled) const { return _enabled ? secondary : secondaryDisabled; }
};
