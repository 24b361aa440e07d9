#include "app/LegacySettings.h"

#include <QStringList>

namespace quelm {

namespace {

// The one old key table: every key under this prefix keeps its suffix under the new one.
const QString oldPrefix = QStringLiteral("quelm.mac.");
const QString newPrefix = QStringLiteral("quelm.");

}  // namespace

int LegacySettings::moveOldKeys(QSettings& settings) {
    int moved = 0;
    const QStringList keys = settings.allKeys();
    for (const QString& oldKey : keys) {
        if (!oldKey.startsWith(oldPrefix)) continue;
        const QString newKey = newPrefix + oldKey.mid(oldPrefix.size());
        if (!settings.contains(newKey)) {
            settings.setValue(newKey, settings.value(oldKey));
            ++moved;
        }
        settings.remove(oldKey);
    }
    settings.sync();
    return moved;
}

void LegacySettings::moveSavedOldKeys() {
    QSettings saved;
    moveOldKeys(saved);
}

}  // namespace quelm
