// The window's own choices about refreshing by itself and telling the desktop, kept in its QSettings (the
// client's settings file keeps its format).
#pragma once

#include <QSettings>
#include <memory>

struct TMPLiveSettings {
    static constexpr int kDefaultDropsMs = 30000;
    static constexpr int kDefaultOpenDropMs = 10000;
    static constexpr int kLongestMs = 24 * 3600 * 1000;

    int dropsMs = kDefaultDropsMs;       // the drop markers; 0: off
    int openDropMs = kDefaultOpenDropMs; // the open drop's messages while its page is shown; 0: off
    bool notify = true;                  // desktop notifications

    // What is stored; a value that is no interval (negative, not a number, beyond a day) reads as the
    // default.
    static TMPLiveSettings load();
    void save() const;
    // Where they are kept: the user's "mosspost/window.conf" (named here, so that a program that names no
    // organisation still finds them).
    static std::unique_ptr<QSettings> store();
};
