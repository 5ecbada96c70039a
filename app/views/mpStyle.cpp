/*
 * Turns a JSON palette from the program's resources into the window's style sheet and its
 * painters' colours. load picks the palette resource by index and hands its bytes to parse, which
 * checks every entry before keeping it in the palette hash. sheet reads the one shared template
 * and fill copies it, putting the palette's text in place of each ${name}. colour reads a single
 * entry as a QColor. Every failure comes out as EMPIOException, and sheet puts the palette's name
 * in front of errors from reading or filling.
 */
#include "mpStyle.h"

#include "mpExceptions.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>

namespace {

// Shared by all six styles; only the palette differs between them.
const QString kTemplate = QStringLiteral(":/styles/template.qss");

std::string str(const QString& _text) {
    return _text.toStdString();
}

QByteArray readResource(const QString& _path) {
    QFile file(_path);
    if (!file.open(QIODevice::ReadOnly))
        throw EMPIOException("The UI style resource " + str(_path) + " is missing from the program");
    return file.readAll();
}

bool isAsciiLetter(QChar _c) {
    return (_c >= u'A' && _c <= u'Z') || (_c >= u'a' && _c <= u'z');
}

// Letters and digits, a letter first. Checked by hand: a regular expression here would load and compile the
// PCRE engine at every start-up, half a MiB resident, for nothing else in the window.
bool isName(const QString& _name) {
    // An empty name or one starting with a digit fails before the loop: "2dark" is refused, "bg2"
    // passes.
    if (_name.isEmpty() || !isAsciiLetter(_name.front()))
        return false;
    return std::all_of(_name.begin(), _name.end(),
                       [](QChar _c) { return isAsciiLetter(_c) || (_c >= u'0' && _c <= u'9'); });
}

// An entry fills a declaration's value or the heading comment: it must not end either, nor open a block.
void checkEntry(const QString& _origin, const QString& _name, const QJsonValue& _value) {
    if (!isName(_name))
        throw EMPIOException("The palette " + str(_origin) + " has an entry named \"" + str(_name) +
                             "\"; names are letters and digits");
    if (!_value.isString())
        throw EMPIOException("The palette " + str(_origin) + " gives \"" + str(_name) + "\" no text");
    const QString value = _value.toString();
    const bool breaksOut = value.contains(u';') || value.contains(u'{') || value.contains(u'}') ||
                           value.contains(QStringLiteral("*/"));
    if (breaksOut)
        throw EMPIOException("The palette " + str(_origin) + " gives \"" + str(_name) +
                             "\" a value with ; { } or */");
}

// Where the ${ at _open ends: the } right after its name.
qsizetype closingBrace(const QString& _template, qsizetype _open) {
    // The name starts right after "${". For "${bg}" at 10, close starts at 12, steps over b and g,
    // and stops at 14 on the '}'.
    qsizetype close = _open + 2;
    while (close < _template.size() && _template[close].isLetterOrNumber())
        ++close;
    // A name that runs to the end of the template, or is followed by anything else (as in
    // "${a-b}"), throws.
    if (close == _template.size() || _template[close] != u'}')
        throw EMPIOException("The style sheet template has a ${ without its } at character " +
                             std::to_string(_open));
    return close;
}

} // namespace

TMPStyle TMPStyle::parse(const QByteArray& _json, const QString& _origin) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(_json, &error);
    if (error.error != QJsonParseError::NoError)
        throw EMPIOException("The palette " + str(_origin) + " is no JSON: " + str(error.errorString()));
    if (!doc.isObject())
        throw EMPIOException("The palette " + str(_origin) + " is no JSON object");
    const QJsonObject entries = doc.object();
    QHash<QString, QString> palette;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        checkEntry(_origin, it.key(), it.value());
        palette.insert(it.key(), it.value().toString());
    }
    return TMPStyle(std::move(palette));
}

TMPStyle TMPStyle::load(int _index) {
    if (!exists(_index))
        throw EMPIOException("There is no UI style " + std::to_string(_index));
    const QString path = QStringLiteral(":/styles/%1.json").arg(_index);
    return parse(readResource(path), path);
}

QString TMPStyle::fill(const QString& _template, const QHash<QString, QString>& _palette) {
    QString sheet;
    // Only a capacity hint; the sheet grows past it when values are long.
    sheet.reserve(_template.size() * 2);
    qsizetype from = 0;
    for (;;) {
        const qsizetype open = _template.indexOf(QStringLiteral("${"), from);
        if (open < 0)
            break;
        const qsizetype close = closingBrace(_template, open);
        // With open 10 and close 14, this is sliced(12, 2), which gives "bg".
        const QString name = _template.sliced(open + 2, close - open - 2);
        const auto entry = _palette.constFind(name);
        if (entry == _palette.constEnd())
            throw EMPIOException("The style sheet template names \"" + str(name) +
                                 "\", which the palette lacks");
        // Copies the text from the end of the last placeholder up to this ${, then the value.
        // Inserted values are never scanned again, so a value holding "${" stays as it is.
        sheet += QStringView(_template).sliced(from, open - from);
        sheet += *entry;
        from = close + 1;
    }
    // The rest of the template after the last placeholder, or the whole template when it has none.
    sheet += QStringView(_template).sliced(from);
    return sheet;
}

QString TMPStyle::sheet() const {
    try {
        // The template is read again on every call; nothing is cached.
        return fill(QString::fromUtf8(readResource(kTemplate)), FPalette);
    } catch (const EMPIOException& e) {
        throw EMPIOException("The UI style " + str(name()) + ": " + e.what());
    }
}

QColor TMPStyle::colour(const QString& _name) const {
    // A missing entry reads as an empty string, which gives an invalid colour, so a missing entry
    // and a malformed one throw the same way.
    const QColor colour = QColor::fromString(FPalette.value(_name));
    if (!colour.isValid())
        throw EMPIOException("The palette of the UI style " + str(name()) + " has no colour \"" + str(_name) +
                             "\"");
    return colour;
}
