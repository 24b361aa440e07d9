#pragma once

#include <QString>
#include <QVariant>

#include <optional>

namespace quelm {

// The base URLs the program talks to: built-in values, overridable for
// development by a setting or an environment variable. Every candidate must be
// https, or http on a loopback host; anything else is passed over.
namespace DeploymentUrls {

// The normalised URL when `text` is an acceptable base URL, else nothing.
std::optional<QString> acceptable(const QString& text);
// 127.0.0.0/8, ::1 or localhost.
bool isLoopbackHost(const QString& host);
// The translation service: $QUELM_SERVICE_URL, else the "quelm.backend"
// setting, else the built-in value; the first acceptable one wins.
QString serviceBaseUrl(const QVariant& backendSetting);
// The product website: $QUELM_WEBSITE_URL, else the built-in value.
QString websiteBaseUrl();
QString builtInServiceUrl();
QString builtInWebsiteUrl();

}  // namespace DeploymentUrls

}  // namespace quelm
