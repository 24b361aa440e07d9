/*
 * Tests FileSecretStore and the file fallback of KeyringOrFileSecretStore on a real per-test
 * directory. They cover the permissions the store sets and repairs, overwrite without leftover
 * temporary files, refusal of a symlinked path and removal. The fallback case cuts off the session
 * bus so the keyring can't be reached.
 */
#include "account/FileSecretStore.h"
#include "account/KeyringOrFileSecretStore.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace quelm {
namespace {

// dir includes the process id and test name so parallel runs don't collide. It is cleared before
// and after each test.
struct FileSecretStoreTest : ::testing::Test {
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() / ("quelm-store-" + std::to_string(::getpid()) + "-" +
                                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    // Permission bits plus setuid, setgid and sticky. A failed stat leaves st zeroed, so it reads
    // as 0.
    static unsigned mode(const std::filesystem::path& p) {
        struct stat st {};
        ::stat(p.c_str(), &st);
        return st.st_mode & 07777;
    }
    std::filesystem::path dir;
};

// With umask 022, new files would be 0644 and folders 0755. The 0600 and 0700 results therefore
// come from the store itself, which also creates the missing quelm folder.
TEST_F(FileSecretStoreTest, KeepsTheSessionReadableOnlyByItsOwner) {
    ::umask(022);
    FileSecretStore store(dir / "quelm" / "session.json");
    EXPECT_FALSE(store.load());
    ASSERT_TRUE(store.save("{\"first\":1}"));
    ASSERT_TRUE(store.save("{\"second\":2}"));
    // The second save replaces the first.
    EXPECT_EQ(store.load(), "{\"second\":2}");
    EXPECT_EQ(mode(store.file()), 0600u);
    EXPECT_EQ(mode(dir / "quelm"), 0700u);
    // Nothing but the session file: no temporary copies left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "quelm"), {}), 1);
    store.remove();
    EXPECT_FALSE(store.load());
    // Removing an absent file a second time must not fail the test.
    store.remove();
}

// A file left at 0644 is still read and is set back to 0600 on load. A path that is a symlink
// loads nothing, even though its target holds text.
TEST_F(FileSecretStoreTest, NarrowsAWidenedFileAndRefusesALinkedOne) {
    FileSecretStore store(dir / "session.json");
    ASSERT_TRUE(store.save("secret"));
    ::chmod(store.file().c_str(), 0644);
    EXPECT_EQ(store.load(), "secret");
    EXPECT_EQ(mode(store.file()), 0600u);

    std::ofstream(dir / "elsewhere.json") << "planted";
    std::filesystem::create_symlink(dir / "elsewhere.json", dir / "linked.json");
    EXPECT_FALSE(FileSecretStore(dir / "linked.json").load());
}

TEST_F(FileSecretStoreTest, WithoutASecretServiceTheSessionGoesToTheFile) {
    // No session bus to reach: as on a desktop without a keyring.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quelm-test-bus", 1);
    KeyringOrFileSecretStore store("https://project-ref.supabase.co", dir / "session.json");
    EXPECT_FALSE(store.load());
    ASSERT_TRUE(store.save("s1"));
    // The fallback writes the same file a plain FileSecretStore reads.
    EXPECT_EQ(FileSecretStore(dir / "session.json").load(), "s1");
    EXPECT_EQ(mode(dir / "session.json"), 0600u);
    store.remove();
    EXPECT_FALSE(std::filesystem::exists(dir / "session.json"));
}

}  // namespace
}  // namespace quelm
