/*
 * Builds the request for the website's version document and judges its answer. evaluate() parses
 * the body as JSON, requires an integer build, a string version and a web url, and offers an
 * update only when that build exceeds the running one. A missing or unusable dmg falls back to
 * url, and notes are kept only when every entry is a string.
 */
#include "app/UpdateCheck.h"

#include "app/DeploymentUrls.h"

#include <nlohmann/json.hpp>

#include <QUrl>

#include <charconv>
#include <limits>

#ifndef QUELM_BUILD_NUMBER
// Without a build number the running build is 0, so any positive published build counts as newer.
#define QUELM_BUILD_NUMBER "0"
#endif

namespace quelm::UpdateCheck {

namespace {

// The release links are opened with the desktop's default handler and lead to a
// download the user will install, so only secure web addresses are taken from the
// document: https, or plain http on this machine (a development server), as for the
// base URLs.
std::optional<QUrl> webUrl(const nlohmann::json& value) {
    if (!value.is_string()) return std::nullopt;
    const QUrl url(QString::fromStdString(value.get<std::string>()), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return url;
    if (scheme == QLatin1String("http") && DeploymentUrls::isLoopbackHost(url.host())) return url;
    return std::nullopt;
}

// Floating numbers such as 12.0 are refused, and so are unsigned values above the long long
// maximum.
std::optional<long long> integer(const nlohmann::json& value) {
    if (value.is_number_unsigned()) {
        const auto n = value.get<unsigned long long>();
        if (n > static_cast<unsigned long long>(std::numeric_limits<long long>::max())) return std::nullopt;
        return static_cast<long long>(n);
    }
    if (value.is_number_integer()) return value.get<long long>();
    return std::nullopt;
}

}  // namespace

// Examples: "42" gives 42, "-7" gives -7, "+" or "4a" give 0, and digits beyond the long long
// range give 0 through from_chars' error.
long long parseBuildNumber(std::string_view text) {
    if (text.empty()) return 0;
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return 0;
    // Checked here because from_chars would stop quietly at a stray character.
    for (char c : text)
        if (c < '0' || c > '9') return 0;
    long long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return 0;
    // Negating is fine because value holds only non-negative digits.
    return negative ? -value : value;
}

long long runningBuild() { return parseBuildNumber(QUELM_BUILD_NUMBER); }

QString documentUrl() { return DeploymentUrls::websiteBaseUrl() + QStringLiteral("/linux/version.json"); }

HttpRequest request() {
    HttpRequest r;
    r.method = "GET";
    r.url = documentUrl().toStdString();
    r.timeoutSec = 10.0;
    r.ignoreCache = true;
    // A public document fetched without credentials: the website may move it elsewhere.
    r.redirects = HttpRequest::Redirects::anyOrigin;
    return r;
}

std::optional<AvailableUpdate> evaluate(const HttpResponse& response, long long running) {
    if (response.transportError || response.status != 200) return std::nullopt;
    // Parsing without exceptions: bad JSON comes back discarded.
    const auto doc = nlohmann::json::parse(response.body, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    const auto buildIt = doc.find("build");
    const auto versionIt = doc.find("version");
    const auto urlIt = doc.find("url");
    if (buildIt == doc.end() || versionIt == doc.end() || urlIt == doc.end()) return std::nullopt;
    const auto build = integer(*buildIt);
    const auto url = webUrl(*urlIt);
    // A string version is required even though only build is compared.
    if (!build || !versionIt->is_string() || !url) return std::nullopt;
    // An equal build is up to date; a running build ahead of the document, as in development, also
    // gives nothing.
    if (running >= *build) return std::nullopt;

    AvailableUpdate update;
    update.version = QString::fromStdString(versionIt->get<std::string>());
    update.build = *build;
    update.url = *url;
    const auto dmgIt = doc.find("dmg");
    std::optional<QUrl> dmg = dmgIt != doc.end() ? webUrl(*dmgIt) : std::nullopt;
    // Without a usable dmg link the download falls back to the release page's url.
    update.dmg = dmg.value_or(*url);
    const auto notesIt = doc.find("notes");
    if (notesIt != doc.end() && notesIt->is_array()) {
        QStringList notes;
        bool allStrings = true;
        for (const auto& note : *notesIt) {
            if (!note.is_string()) {
                allStrings = false;
                break;
            }
            notes << QString::fromStdString(note.get<std::string>());
        }
        // One non-string entry drops all notes rather than showing a partial list.
        if (allStrings) update.notes = notes;
    }
    return update;
}

}  // namespace quelm::UpdateCheck
