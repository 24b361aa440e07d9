#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace quelm::test {

// A private D-Bus session with an unlocked GNOME Keyring in it, as on a desktop after
// login. Process-wide (it sets HOME and the bus address): register it once per test
// program with ::testing::AddGlobalTestEnvironment.
class KeyringSession : public ::testing::Environment {
public:
    void SetUp() override {
        if (std::system("command -v dbus-daemon >/dev/null && command -v gnome-keyring-daemon >/dev/null") != 0) return;
        home_ = std::filesystem::temp_directory_path() / ("quelm-keyring-" + std::to_string(::getpid()));
        std::filesystem::create_directories(home_);
        ::setenv("HOME", home_.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
        FILE* bus = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null", "r");
        if (!bus) return;
        char address[512] = {}, pid[32] = {};
        bool read = std::fgets(address, sizeof address, bus) && std::fgets(pid, sizeof pid, bus);
        ::pclose(bus);
        if (!read) return;
        std::string a(address);
        a.erase(a.find_last_not_of("\r\n") + 1);
        busPid_ = std::atoi(pid);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", a.c_str(), 1);
        ready_ = std::system("sh -c 'eval $(printf keyring-password | gnome-keyring-daemon --daemonize --unlock "
                             "--components=secrets); export GNOME_KEYRING_CONTROL; "
                             "gnome-keyring-daemon --start --components=secrets' >/dev/null 2>&1") == 0;
    }
    void TearDown() override {
        // The keyring daemon leaves with the bus it serves.
        if (busPid_ > 0) ::kill(busPid_, SIGTERM);
        std::error_code ignored;
        if (!home_.empty()) std::filesystem::remove_all(home_, ignored);
    }
    static bool ready() { return ready_; }

private:
    static inline bool ready_ = false;
    pid_t busPid_ = 0;
    std::filesystem::path home_;
};

}  // namespace quelm::test
