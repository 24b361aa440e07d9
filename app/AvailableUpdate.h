#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

namespace quelm {

// A newer release named by the version document.
struct AvailableUpdate {
    QString version;
    long long build = 0;
    QUrl url;  // release page ("What's new")
    QUrl dmg;  // the download; the release page when the document names none
    QStringList notes;
    bool operator==(const AvailableUpdate&) const = default;
};

}  // namespace quelm
