/*
 * Fills the row colours from a palette's Text and PlaceholderText in the active and disabled
 * groups. The hover fill is the text colour at 40 of 255 alpha.
 */
#include "mpRowColours.h"

TMPRowColours TMPRowColours::fromPalette(const QPalette& _palette) {
    TMPRowColours c;
    c.text = _palette.color(QPalette::Active, QPalette::Text);
    c.textDisabled = _palette.color(QPalette::Disabled, QPalette::Text);
    c.secondary = _palette.color(QPalette::Active, QPalette::PlaceholderText);
    c.secondaryDisabled = _palette.color(QPalette::Disabled, QPalette::PlaceholderText);
    c.buttonHover = c.text;
    c.buttonHover.setAlpha(40);
    return c;
}
