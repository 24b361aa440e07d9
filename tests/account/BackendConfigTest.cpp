/*
 * Checks how BackendConfig::resolve picks the project URL and publishable key. Each case gives
 * optional environment and settings overrides and the pair resolve must return. An accepted
 * environment value beats a settings value, and the compiled-in value is used when neither is
 * accepted. The URL and the key are chosen separately, so a rejected URL can still sit beside an
 * accepted key.
 */
#include "account/BackendConfig.h"

#include <gtest/gtest.h>

namespace quelm {
namespace {

// The compiled-in pair passed to resolve. Every case whose overrides are absent or rejected
// expects these exact strings back.
const BackendConfig compiled{"https://project-ref.supabase.co", "sb_publishable_compiled_000000000000000000000"};

// The env case with a trailing slash shows the slash is trimmed. The http cases keep loopback and
// otherwise fall through to settings or compiled. The key cases show a CR/LF or space key, or an
// empty one, being skipped.
TEST(BackendConfig, OverridesComeFromEnvironmentThenSettings) {
    struct Case {
        std::optional<std::string> envUrl, envKey, settingsUrl, settingsKey;
        std::string url, key;
    };
    const Case cases[] = {
        {{}, {}, {}, {}, compiled.projectUrl, compiled.publishableKey},
        {"https://env.example.com/", "env-key", "https://set.example.com", "set-key", "https://env.example.com", "env-key"},
        {{}, {}, "https://set.example.com", "set-key", "https://set.example.com", "set-key"},
        // Loopback may be plain http for development; anything else must be https.
        {"http://127.0.0.1:54321", {}, {}, {}, "http://127.0.0.1:54321", compiled.publishableKey},
        {"http://localhost:54321", {}, {}, {}, "http://localhost:54321", compiled.publishableKey},
        {"http://project.example.com", {}, {}, {}, compiled.projectUrl, compiled.publishableKey},
        {"http://project.example.com", {}, "https://set.example.com", {}, "https://set.example.com", compiled.publishableKey},
        {"ftp://project.example.com", {}, {}, {}, compiled.projectUrl, compiled.publishableKey},
        // A key travels in a header: nothing that could end or split one.
        {{}, "bad\r\nX-Injected: 1", {}, "good-key", compiled.projectUrl, "good-key"},
        {{}, "", {}, "with space", compiled.projectUrl, compiled.publishableKey},
    };
    for (const auto& c : cases) {
        auto r = BackendConfig::resolve(compiled, c.envUrl, c.envKey, c.settingsUrl, c.settingsKey);
        // Absent overrides print as "-" so a failure names the row that produced it.
        EXPECT_EQ(r.projectUrl, c.url) << c.envUrl.value_or("-") << " " << c.settingsUrl.value_or("-");
        EXPECT_EQ(r.publishableKey, c.key) << c.envKey.value_or("-") << " " << c.settingsKey.value_or("-");
    }
}

// The built-in pair must pass the same checks applied to overrides, and carry no trailing slash,
// like a normalised override.
TEST(BackendConfig, CompiledInValuesAreUsable) {
    auto c = BackendConfig::compiledIn();
    EXPECT_TRUE(BackendConfig::isAcceptableProjectUrl(c.projectUrl));
    EXPECT_TRUE(BackendConfig::isAcceptableKey(c.publishableKey));
    EXPECT_NE(c.projectUrl.back(), '/');
}

}  // namespace
}  // namespace quelm
