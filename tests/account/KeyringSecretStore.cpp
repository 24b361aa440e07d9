/*
 * Tests KeyringOrFileSecretStore against a real keyring session when one can be started, and skips
 * otherwise. Saves must land in the keyring under an item keyed by project URL, never in the file.
 * A session found only in the file is moved into the keyring on load and the file deleted.
 */
#include "account/FileSecretStore.h"
#include "account/KeyringOrFileSecretStore.h"
#include "account/KeyringSecretStore.h"
#include "tests/support/KeyringSession.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace quelm {
namespace {

using test::KeyringSession;

// Registering the environment makes gtest set up the keyring session before any test runs.
const auto* const keyring = ::testing::AddGlobalTestEnvironment(new KeyringSession);

const std::string project = "https://project-ref.supabase.co";

TEST(KeyringSecretStore, KeepsTheSessionInTheKeyringAndNotInAFile) {
    if (!KeyringSession::ready()) GTEST_SKIP() << "no dbus-daemon and gnome-keyring-daemon here";
    ASSERT_TRUE(KeyringSecretStore::available());
    // Expects XDG_DATA_HOME to be set, since the path is built from getenv's result.
    const auto file = std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "quelm" / "session.json";
    KeyringOrFileSecretStore store(project, file);
    ASSERT_TRUE(store.save(R"({"session":"s1"})"));
    EXPECT_FALSE(std::filesystem::exists(file));
    // A store built for the same project URL finds the item saved through the combined store.
    EXPECT_EQ(KeyringSecretStore(project).load(), R"({"session":"s1"})");
    EXPECT_EQ(store.load(), R"({"session":"s1"})");
    // Another project's session is another item.
    EXPECT_FALSE(KeyringSecretStore("http://127.0.0.1:54321").load());
    store.remove();
    EXPECT_FALSE(store.load());
    EXPECT_FALSE(KeyringSecretStore(project).load());
}

TEST(KeyringSecretStore, MovesASessionLeftInTheFileIntoTheKeyring) {
    if (!KeyringSession::ready()) GTEST_SKIP() << "no dbus-daemon and gnome-keyring-daemon here";
    const auto file = std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "left" / "session.json";
    ASSERT_TRUE(FileSecretStore(file).save(R"({"session":"old"})"));
    KeyringOrFileSecretStore store(project, file);
    EXPECT_EQ(store.load(), R"({"session":"old"})");
    // Loading migrates: the file is gone and the keyring now holds its text.
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(KeyringSecretStore(project).load(), R"({"session":"old"})");
    store.remove();
}

}  // namespace
}  // namespace quelm
