/*
 * Runs the same keyring checks for KeyringOrFileSessionStore and SecretServiceSessionStore when a
 * dbus and keyring daemon can be started, and skips otherwise. A save goes to a keyring item keyed
 * by project URL, and no file is written. A session left in the fallback file is carried into the
 * keyring on load and the file removed.
 */
#include "account/FileSessionStore.h"
#include "account/KeyringOrFileSessionStore.h"
#include "account/SecretServiceSessionStore.h"
#include "tests/support/KeyringSession.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace quelm {
namespace {

using test::KeyringSession;

// Adds the keyring session as a global gtest environment, set up before the tests run.
const auto* const keyring = ::testing::AddGlobalTestEnvironment(new KeyringSession);

const std::string project = "https://project-ref.supabase.co";

TEST(KeyringSessionStore, KeepsTheSessionInTheKeyringAndNotInAFile) {
    if (!KeyringSession::ready()) GTEST_SKIP() << "no dbus-daemon and gnome-keyring-daemon here";
    ASSERT_TRUE(SecretServiceSessionStore::available());
    // The path is only checked for absence, and it depends on XDG_DATA_HOME being set.
    const auto file = std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "quelm" / "session.json";
    KeyringOrFileSessionStore store(project, file);
    ASSERT_TRUE(store.save(R"({"session":"s1"})"));
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(SecretServiceSessionStore(project).load(), R"({"session":"s1"})");
    EXPECT_EQ(store.load(), R"({"session":"s1"})");
    // Another project's session is another item.
    EXPECT_FALSE(SecretServiceSessionStore("http://127.0.0.1:54321").load());
    store.remove();
    EXPECT_FALSE(store.load());
    EXPECT_FALSE(SecretServiceSessionStore(project).load());
}

TEST(KeyringSessionStore, MovesASessionLeftInTheFileIntoTheKeyring) {
    if (!KeyringSession::ready()) GTEST_SKIP() << "no dbus-daemon and gnome-keyring-daemon here";
    const auto file = std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "left" / "session.json";
    // The plain file store seeds the session that the combined store should migrate.
    ASSERT_TRUE(FileSessionStore(file).save(R"({"session":"old"})"));
    KeyringOrFileSessionStore store(project, file);
    EXPECT_EQ(store.load(), R"({"session":"old"})");
    // After load, the file no longer exists and the keyring item holds the old text.
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(SecretServiceSessionStore(project).load(), R"({"session":"old"})");
    store.remove();
}

}  // namespace
}  // namespace quelm
