#include "account/ReportScratch.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

namespace quelm {

namespace {

constexpr const char* prefix = "report-";

std::filesystem::path fromEnvironment(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) return {};
    std::filesystem::path p(v);
    return p.is_absolute() ? p : std::filesystem::path();
}

// A real folder (not a link to one) owned by this user and closed to everyone else.
bool isPrivateFolder(const std::filesystem::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

// Makes `root` when missing and makes sure it is private; false when it can't be.
bool preparedRoot(const std::filesystem::path& root) {
    std::error_code ignored;
    if (root.has_parent_path()) std::filesystem::create_directories(root.parent_path(), ignored);
    ::mkdir(root.c_str(), 0700);
    struct stat st {};
    if (::lstat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    if ((st.st_mode & 077) != 0 && ::chmod(root.c_str(), 0700) != 0) return false;
    return isPrivateFolder(root);
}

void removeQuietly(const std::filesystem::path& folder) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

}  // namespace

std::filesystem::path ReportScratch::defaultRoot() {
    auto runtime = fromEnvironment("XDG_RUNTIME_DIR");
    if (!runtime.empty() && isPrivateFolder(runtime)) return runtime / "quelm-reports";
    auto cache = fromEnvironment("XDG_CACHE_HOME");
    if (cache.empty()) {
        auto home = fromEnvironment("HOME");
        if (home.empty()) return {};
        cache = home / ".cache";
    }
    return cache / "quelm" / "reports";
}

std::unique_ptr<ReportScratch> ReportScratch::create(const std::filesystem::path& root) {
    if (root.empty() || !preparedRoot(root)) return nullptr;
    std::string pattern = (root / (std::string(prefix) + "XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkdtemp makes the folder 0700 under a name no one can guess beforehand.
    if (!::mkdtemp(name.data())) return nullptr;
    std::filesystem::path folder(name.data());
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Another instance's removeStale() may have taken the folder between its making and
    // its lock: then it is no longer the one at that name.
    struct stat held {}, named {};
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &held) != 0 ||
        ::lstat(folder.c_str(), &named) != 0 || held.st_ino != named.st_ino || held.st_dev != named.st_dev) {
        if (fd >= 0) ::close(fd);
        removeQuietly(folder);
        return nullptr;
    }
    return std::unique_ptr<ReportScratch>(new ReportScratch(std::move(folder), fd));
}

void ReportScratch::removeStale(const std::filesystem::path& root) {
    if (root.empty() || !preparedRoot(root)) return;
    std::error_code error;
    for (std::filesystem::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        const auto& path = it->path();
        if (path.filename().string().rfind(prefix, 0) != 0) continue;
        int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        // A live report (this run's or another instance's) holds its folder's lock.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) removeQuietly(path);
        ::close(fd);
    }
}

ReportScratch::~ReportScratch() {
    removeQuietly(folder_);
    if (lock_ >= 0) ::close(lock_);
}

}  // namespace quelm
