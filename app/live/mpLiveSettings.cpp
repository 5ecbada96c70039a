#include "mpLiveSettings.h"

#include <QSettings>

namespace {

const char* const kDropsKey = "live/dropsMs";
const char* const kOpenDropKey = "live/openDropMs";
const char* const kNotifyKey = "live/notify";

int intervalOf(const QSettings& _settings, const char* _key, int _default) {
    bool ok = false;
    const int ms = _settings.value(QString::fromLatin1(_key), _default).toInt(&ok);
    return ok && ms >= 0 && ms <= TMPLiveSettings::kLongestMs ? ms : _default;
}

} // namespace

TMPLiveSettings TMPLiveSettings::load() {
    const QSettings settings;
    TMPLiveSettings live;
    live.dropsMs = intervalOf(settings, kDropsKey, kDefaultDropsMs);
    live.openDropMs = intervalOf(settings, kOpenDropKey, kDefaultOpenDropMs);
    live.notify = settings.value(QString::fromLatin1(kNotifyKey), true).toBool();
    return live;
}

void TMPLiveSettings::save() const {
    QSettings settings;
    settings.setValue(QString::fromLatin1(kDropsKey), dropsMs);
    settings.setValue(QString::fromLatin1(kOpenDropKey), openDropMs);
    settings.setValue(QString::fromLatin1(kNotifyKey), notify);
}
