/*
 * Decides which base URLs the program uses. Each candidate is checked in order of precedence: the
 * environment variable, the setting for the service, then the built-in value. The first one that
 * passes the scheme, host and shape checks in acceptable is used, in the normalised form that
 * acceptable returns.
 */
#include "app/DeploymentUrls.h"

#include <QStringList>
#include <QUrl>

#ifndef QUELM_SERVICE_URL
// A build may define these; otherwise these defaults are used.
#define QUELM_SERVICE_URL "https://api.quelm.app"
#endif
#ifndef QUELM_WEBSITE_URL
#define QUELM_WEBSITE_URL "https://quelm.app"
#endif

namespace quelm::DeploymentUrls {

namespace {

bool isLoopbackIPv4(const QString& host) {
    const QStringList parts = host.split(u'.');
    if (parts.size() != 4) return false;
    for (const QString& part : parts) {
        if (part.isEmpty() || part.size() > 3) return false;
        for (QChar c : part)
            if (c < u'0' || c > u'9') return false;
        if (part.toInt() > 255) return false;
    }
    return parts[0].toInt() == 127;
}

std::optional<QString> firstAcceptable(std::initializer_list<QString> candidates) {
    for (const QString& c : candidates)
        if (auto url = acceptable(c)) return url;
    return std::nullopt;
}

}  // namespace

bool isLoopbackHost(const QString& host) {
    // Compared in lower case; the bracketed form of ::1, as it appears in URL hosts, is accepted
    // too.
    const QString h = host.toLower();
    return h == QLatin1String("localhost") || h == QLatin1String("::1") || h == QLatin1String("[::1]") ||
           isLoopbackIPv4(h);
}

std::optional<QString> acceptable(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) return std::nullopt;
    // Paths are appended to a base URL; a query or fragment would swallow them.
    if (url.hasQuery() || url.hasFragment()) return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https") ||
        (scheme == QLatin1String("http") && isLoopbackHost(url.host()))) {
        // Trailing slashes are removed so that appended paths always add exactly one.
        QString normalised = url.toString(QUrl::FullyEncoded);
        while (normalised.endsWith(u'/')) normalised.chop(1);
        return normalised;
    }
    return std::nullopt;
}

QString builtInServiceUrl() { return QStringLiteral(QUELM_SERVICE_URL); }
QString builtInWebsiteUrl() { return QStringLiteral(QUELM_WEBSITE_URL); }

QString serviceBaseUrl(const QVariant& backendSetting) {
    // A setting that is not a string is treated as absent.
    const QString setting = backendSetting.typeId() == QMetaType::QString ? backendSetting.toString() : QString();
    // value_or is reached only when even the built-in value fails acceptable.
    return firstAcceptable({qEnvironmentVariable("QUELM_SERVICE_URL"), setting, builtInServiceUrl()})
        .value_or(builtInServiceUrl());
}

QString websiteBaseUrl() {
    return firstAcceptable({qEnvironmentVariable("QUELM_WEBSITE_URL"), builtInWebsiteUrl()})
        .value_or(builtInWebsiteUrl());
}

}  // namespace quelm::DeploymentUrls
