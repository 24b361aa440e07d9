#include "app/EchoGuard.h"

#include <gtest/gtest.h>

namespace quelm {
namespace {

TEST(EchoGuard, TellsTheCallHeardAgainFromTheUserSpeaking) {
    const struct {
        const char* mine;
        const char* other;
        bool echo;
    } cases[] = {
        {"Bom dia a todos.", "Bom dia a todos.", true},
        {"bom dia, a todos", "Bom dia a todos!", true},                      // case and punctuation differ
        {"Bom dia a todos", "Bom dia a todos, sejam bem-vindos à reunião.", true},  // a part of it
        {"a todos sejam bem-vindos", "Bom dia a todos, sejam bem-vindos.", true},
        {"Sim.", "Sim.", true},                                               // a short line only when whole
        {"Sim.", "Sim, claro.", false},
        {"Eu acho que sim, mas vamos ver amanhã.", "Bom dia a todos.", false},
        {"Obrigado pela apresentação de hoje", "Obrigado a todos", false},   // one shared word of five
        {"", "Bom dia.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mine);
        EXPECT_EQ(EchoGuard::isEchoOf(QString::fromUtf8(c.mine), QString::fromUtf8(c.other)), c.echo);
    }
}

TEST(EchoGuard, RemembersTheOtherSideOnlyForAFewSeconds) {
    const double w = EchoGuard::windowSeconds;
    EchoGuard guard;
    guard.noteOther(QStringLiteral("Bom dia a todos."), {10.0, 12.0});
    const QString echo = QStringLiteral("Bom dia a todos.");
    // Near by the end of its speech, or (when that is not known well) by when it landed.
    EXPECT_TRUE(guard.repeatsOther(echo, {10.4, 30.0}));
    EXPECT_TRUE(guard.repeatsOther(echo, {10.0 - w + 0.1, 30.0}));
    EXPECT_TRUE(guard.repeatsOther(echo, {30.0, 12.0 + w - 0.1}));
    EXPECT_FALSE(guard.repeatsOther(echo, {10.0 + w + 0.1, 12.0 + w + 0.1}));
    EXPECT_FALSE(guard.repeatsOther(QStringLiteral("Até amanhã."), {10.4, 12.0}));
    guard.clear();
    EXPECT_FALSE(guard.repeatsOther(echo, {10.4, 12.0}));
}

}  // namespace
}  // namespace quelm
