#pragma once

#include <QSettings>

namespace quelm {

// Settings saved by earlier builds under "quelm.mac.<name>" are moved to "quelm.<name>"
// once, at startup, before anything reads them.
namespace LegacySettings {

// Moves every old key to its new name and removes the old key. A value already saved under
// the new name is kept (it is newer); the old one is dropped. Returns how many keys were
// moved; a second call finds nothing left to move.
int moveOldKeys(QSettings& settings);

// The same on this user's saved settings (the program's QSettings; AppIdentity applied).
void moveSavedOldKeys();

}  // namespace LegacySettings

}  // namespace quelm
