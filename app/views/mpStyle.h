// The window's six styles: one style sheet template whose named colours and sizes a palette per style fills.
#pragma once

#include <QColor>
#include <QHash>
#include <QString>
#include <utility>

class TMPStyle {
public:
    static constexpr int kCount = 6;

    // Whether _index is one of the six styles (the settings' UIStyle, the item index of cbStyle).
    static bool exists(int _index) { return _index >= 0 && _index < kCount; }

    // The style _index with its palette from the program's resources. Throws EMPIOException when there is
    // no such style or its palette is missing or malformed.
    static TMPStyle load(int _index);

    // A style from the text of its palette: a JSON object of names (letters and digits) to texts. _origin
    // names it in errors. Throws EMPIOException for anything else, and for a text that could end a
    // declaration or the heading comment (; { } */).
    static TMPStyle parse(const QByteArray& _json, const QString& _origin);

    // Replaces every ${name} in _template by the palette's entry of that name. Throws EMPIOException for a
    // name the palette lacks and for a ${ not closed by } right after its name.
    static QString fill(const QString& _template, const QHash<QString, QString>& _palette);

    // The palette's own name, as the template's heading shows it ("StyleDark").
    QString name() const { return FPalette.value(QStringLiteral("sheet")); }

    // The window's style sheet: the template filled from this palette. Throws as fill does.
    QString sheet() const;

    // A palette entry that painters use as a colour ("#RRGGBB" or "#AARRGGBB"). Throws EMPIOException when
    // the entry is missing or no colour.
    QColor colour(const QString& _name) const;

private:
    explicit TMPStyle(QHash<QString, QString> _palette) : FPalette(std::move(_palette)) {}

    QHash<QString, QString> FPalette;
};
