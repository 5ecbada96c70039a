#include "mpRowColours.h"

#include "mpStyle.h"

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

TMPRowColours TMPRowColours::fromStyle(const TMPStyle& _style) {
    TMPRowColours c;
    c.text = _style.colour(QStringLiteral("text"));
    c.textDisabled = _style.colour(QStringLiteral("textDisabled"));
    c.secondary = _style.colour(QStringLiteral("textMuted"));
    c.secondaryDisabled = c.textDisabled;
    c.ownBubble = _style.colour(QStringLiteral("bubbleOwn"));
    c.otherBubble = _style.colour(QStringLiteral("bubbleOther"));
    c.ownBubbleText = _style.colour(QStringLiteral("bubbleOwnText"));
    c.otherBubbleText = _style.colour(QStringLiteral("bubbleOtherText"));
    c.buttonHover = _style.colour(QStringLiteral("rowButtonHover"));
    return c;
}
