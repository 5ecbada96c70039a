/*
 * Reads and writes the window's live-refresh choices under three keys, in the store that store()
 * opens. load falls back to the default for each value on its own, and save writes all three. Each
 * call opens its own QSettings and drops it on return; QSettings writes pending changes when it is
 * destroyed.
 */
#include "mpLiveSettings.h"

namespace {

const char* const kDropsKey = "live/dropsMs";
const char* const kOpenDropKey = "live/openDropMs";
const char* const kNotifyKey = "live/notify";

// Worked cases: a stored "abc" fails toInt and gives the default; -5 gives the default; 0 is kept
// and means off; kLongestMs + 1 gives the default. A missing key gives the default.
int intervalOf(const QSettings& _settings, const char* _key, int _default) {
    bool ok = false;
    const int ms = _settings.value(QString::fromLatin1(_key), _default).toInt(&ok);
    return ok && ms >= 0 && ms <= TMPLiveSettings::kLongestMs ? ms : _default;
}

} // namespace

std::unique_ptr<QSettings> TMPLiveSettings::store() {
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QStringLiteral("mosspost"), QStringLiteral("window"));
}

TMPLiveSettings TMPLiveSettings::load() {
    const std::unique_ptr<QSettings> stored = store();
    const QSettings& settings = *stored;
    TMPLiveSettings live;
    live.dropsMs = intervalOf(settings, kDropsKey, kDefaultDropsMs);
    live.openDropMs = intervalOf(settings, kOpenDropKey, kDefaultOpenDropMs);
    // A missing notify value reads as true.
    live.notify = settings.value(QString::fromLatin1(kNotifyKey), true).toBool();
    return live;
}

void TMPLiveSettings::save() const {
    const std::unique_ptr<QSettings> stored = store();
    QSettings& settings = *stored;
    settings.setValue(QString::fromLatin1(kDropsKey), dropsMs);
    settings.setValue(QString::fromLatin1(kOpenDropKey), openDropMs);
    settings.setValue(QString::fromLatin1(kNotifyKey), notify);
}
