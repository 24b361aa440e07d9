#pragma once

#include <QString>

namespace quelm {

// Maps the system icon names the views use ("mic", "pin-filled", …) to the icons
// bundled with the program (ui/icons/README.md lists them).
namespace IconMap {

// The resource path of the icon's SVG, or an empty string for an unknown name.
QString resourcePath(const QString& systemName);

}  // namespace IconMap

}  // namespace quelm
