#pragma once

#include <QCoreApplication>

namespace quelm {

// The names under which the program keeps its settings (QSettings) and folders;
// the desktop app and the terminal session must share them.
namespace AppIdentity {

inline void apply() {
    QCoreApplication::setOrganizationName(QStringLiteral("Quelm"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("quelm.app"));
    QCoreApplication::setApplicationName(QStringLiteral("Quelm"));
}

}  // namespace AppIdentity

}  // namespace quelm
