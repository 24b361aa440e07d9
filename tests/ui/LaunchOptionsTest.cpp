/*
 * Checks LaunchOptions::parse against tables of argument lists. The first table covers headless,
 * demo and URL launches, and the second the demo's sign-in and start flags. It also checks that
 * --overlay is needed for overlay and that a demo launch and a normal launch get different
 * instance names.
 */
#include "ui/LaunchOptions.h"

#include <gtest/gtest.h>

namespace quelm {
namespace {

TEST(LaunchOptions, TellsTheKindOfLaunchFromItsArguments) {
    struct Case {
        QStringList args;
        bool headless;
        bool demo;
        std::optional<QString> url;
    };
    const QString callback = QStringLiteral("quelm://auth-callback?code=abc");
    // The cases trace the rules. Either --headless or a bare "listen" command makes a headless
    // launch. A quelm: URL is kept as given. The scheme matches case-insensitively, and the first
    // of two URLs wins. An https URL is not taken as a URL to hand off.
    for (const Case& c : {
             Case{{}, false, false, std::nullopt},
             Case{{QStringLiteral("--demo")}, false, true, std::nullopt},
             Case{{QStringLiteral("--headless"), QStringLiteral("--input"), QStringLiteral("mic")}, true, false,
                  std::nullopt},
             Case{{QStringLiteral("listen")}, true, false, std::nullopt},
             // "listen" counts only as the command, not as a value of some option.
             Case{{QStringLiteral("--headless"), QStringLiteral("--source"), QStringLiteral("listen")}, true, false,
                  std::nullopt},
             Case{{callback}, false, false, callback},
             Case{{QStringLiteral("QUELM://auth-callback?code=x"), callback}, false, false,
                  QStringLiteral("QUELM://auth-callback?code=x")},
             Case{{QStringLiteral("https://quelm.app/")}, false, false, std::nullopt},
         }) {
        const LaunchOptions o = LaunchOptions::parse(c.args);
        // Joins the arguments into one line so that a failing case names its input.
        const std::string args = c.args.join(u' ').toStdString();
        EXPECT_EQ(o.headless, c.headless) << args;
        EXPECT_EQ(o.demo, c.demo) << args;
        EXPECT_EQ(o.url, c.url) << args;
    }
}

TEST(LaunchOptions, TheDemoSignsInAndStartsByItselfWhenAsked) {
    struct Case {
        QStringList args;
        bool signIn;
        bool start;
    };
    // --sign-in alone signs in without starting, and --start implies --sign-in. Plain --demo does
    // neither.
    for (const Case& c : {
             Case{{QStringLiteral("--demo")}, false, false},
             Case{{QStringLiteral("--demo"), QStringLiteral("--sign-in")}, true, false},
             // Listening needs a signed-in user, so --start signs in too.
             Case{{QStringLiteral("--demo"), QStringLiteral("--start")}, true, true},
         }) {
        const LaunchOptions o = LaunchOptions::parse(c.args);
        EXPECT_EQ(o.signIn, c.signIn) << c.args.join(u' ').toStdString();
        EXPECT_EQ(o.start, c.start) << c.args.join(u' ').toStdString();
    }
    // Overlay comes only from --overlay. --start alone leaves it off.
    EXPECT_TRUE(LaunchOptions::parse({QStringLiteral("--demo"), QStringLiteral("--start"), QStringLiteral("--overlay")})
                    .overlay);
    EXPECT_FALSE(LaunchOptions::parse({QStringLiteral("--demo"), QStringLiteral("--start")}).overlay);
}

TEST(LaunchOptions, TheDemoAndTheAppKeepToThemselves) {
    // The two names must differ, so that anything keyed by the instance name keeps a demo apart
    // from the normal app.
    EXPECT_NE(LaunchOptions::parse({QStringLiteral("--demo")}).instanceName(), LaunchOptions::parse({}).instanceName());
}

}  // namespace
}  // namespace quelm
