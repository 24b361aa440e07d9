#pragma once

#include <QByteArray>
#include <QString>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace quelm {

// A desktop session of the test process's own: a temporary home (with its Trash
// under XDG_DATA_HOME) and, when dbus-daemon is installed, a private session bus.
// Set up in main() before Qt first looks at either; torn down at exit.
class DesktopSession {
public:
    DesktopSession() {
        home_ = std::filesystem::temp_directory_path() / ("quelm-desktop-" + std::to_string(::getpid()));
        std::filesystem::create_directories(home_ / "data");
        ::setenv("HOME", home_.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        if (std::system("command -v dbus-daemon >/dev/null 2>&1") != 0) return;
        FILE* bus = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null", "r");
        if (!bus) return;
        char address[512] = {}, pid[32] = {};
        const bool read = std::fgets(address, sizeof address, bus) && std::fgets(pid, sizeof pid, bus);
        ::pclose(bus);
        if (!read) return;
        address_ = address;
        address_.erase(address_.find_last_not_of("\r\n") + 1);
        busPid_ = std::atoi(pid);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    }
    ~DesktopSession() {
        if (busPid_ > 0) ::kill(busPid_, SIGTERM);
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    bool hasBus() const { return busPid_ > 0; }
    QString busAddress() const { return QString::fromStdString(address_); }
    QString home() const { return QString::fromStdString(home_.string()); }
    QString trash() const { return QString::fromStdString((home_ / "data" / "Trash").string()); }

private:
    std::filesystem::path home_;
    std::string address_;
    pid_t busPid_ = 0;
};

}  // namespace quelm
