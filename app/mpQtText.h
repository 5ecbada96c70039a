// Text of the core (UTF-8 in std::string) as the window's text.
#pragma once

#include <QString>
#include <string>

inline QString qs(const std::string& _text) {
    return QString::fromStdString(_text);
}
