/*
 * Tests the acceptance rule for service and website base URLs. Https is accepted for any host.
 * Plain http is accepted only for 127.x.x.x, localhost or [::1], and host tricks such as a user
 * part or a suffix domain are rejected. Accepted URLs come back with the scheme and host
 * lowercased and a trailing slash removed, while the port and path are kept. The test also checks
 * the service URL's order of precedence: environment, then stored setting, then built-in value.
 */
#include "app/DeploymentUrls.h"

#include <gtest/gtest.h>

namespace quelm {
namespace {

TEST(DeploymentUrls, OnlyHttpsOrLoopbackHttpIsAccepted) {
    // The second element is the normalised form, or nullptr where the text must be rejected.
    const std::pair<const char*, const char*> cases[] = {
        {"https://api.quelm.app", "https://api.quelm.app"},
        {"https://api.quelm.app/", "https://api.quelm.app"},
        {"https://api.quelm.app/v2/", "https://api.quelm.app/v2"},
        {"HTTPS://Example.org", "https://example.org"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"http://127.5.6.7", "http://127.5.6.7"},
        {"http://localhost:9000", "http://localhost:9000"},
        {"http://LOCALHOST", "http://localhost"},
        {"http://[::1]:9000", "http://[::1]:9000"},
        {"http://example.org", nullptr},
        {"http://128.0.0.1", nullptr},
        {"http://127.0.0.1.example.org", nullptr},
        {"http://localhost.example.org", nullptr},
        {"http://localhost@example.org", nullptr},
        {"http://[::2]", nullptr},
        {"ftp://127.0.0.1", nullptr},
        {"file:///tmp/x", nullptr},
        {"//example.org", nullptr},
        {"example.org", nullptr},
        {"https://", nullptr},
        {"https://example.org/?q=1", nullptr},
        {"https://exa mple.org", nullptr},
        {"", nullptr},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        const auto got = DeploymentUrls::acceptable(QString::fromUtf8(text));
        if (expected)
            EXPECT_EQ(got.value_or(QStringLiteral("<rejected>")), QString::fromUtf8(expected));
        else
            EXPECT_FALSE(got.has_value()) << got->toStdString();
    }
}

TEST(DeploymentUrls, TheEnvironmentOverridesTheSettingWhichOverridesTheBuiltInValue) {
    // Environment variables are process-wide, so each one is unset before and after its checks.
    qunsetenv("QUELM_SERVICE_URL");
    // An empty QVariant stands for no stored setting, which leaves the built-in URL.
    EXPECT_EQ(DeploymentUrls::serviceBaseUrl(QVariant()), DeploymentUrls::builtInServiceUrl());
    EXPECT_EQ(DeploymentUrls::serviceBaseUrl(QStringLiteral("https://a.example")), QStringLiteral("https://a.example"));
    qputenv("QUELM_SERVICE_URL", "http://127.0.0.1:4000");
    EXPECT_EQ(DeploymentUrls::serviceBaseUrl(QStringLiteral("https://a.example")), QStringLiteral("http://127.0.0.1:4000"));
    // An environment value that fails the rule is ignored, and the setting wins again instead of
    // the call failing.
    qputenv("QUELM_SERVICE_URL", "http://evil.example");
    EXPECT_EQ(DeploymentUrls::serviceBaseUrl(QStringLiteral("https://a.example")), QStringLiteral("https://a.example"));
    qunsetenv("QUELM_SERVICE_URL");

    // The website URL has no setting, so a rejected environment value falls straight back to the
    // built-in one.
    qputenv("QUELM_WEBSITE_URL", "http://localhost:5000/");
    EXPECT_EQ(DeploymentUrls::websiteBaseUrl(), QStringLiteral("http://localhost:5000"));
    qputenv("QUELM_WEBSITE_URL", "http://quelm.example");
    EXPECT_EQ(DeploymentUrls::websiteBaseUrl(), DeploymentUrls::builtInWebsiteUrl());
    qunsetenv("QUELM_WEBSITE_URL");
}

}  // namespace
}  // namespace quelm
