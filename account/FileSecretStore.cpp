/*
 * Keeps the secret text in one file: load opens it without following a symlink and accepts only a
 * regular file owned by the effective user and no larger than 1 MiB, while save writes a temporary
 * sibling, syncs it and renames it over the file.
 */
#include "account/FileSecretStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace quelm {

namespace {

// A session is a few kilobytes; anything much larger is not ours.
constexpr off_t maxSize = 1 << 20;

// Loops because write may store fewer bytes than asked; an interrupted call is retried, and any
// other error gives false.
bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool makeFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    // A folder with no parent, or the root itself, needs nothing done.
    if (!folder.has_parent_path() || folder.parent_path() == folder) return true;
    if (!std::filesystem::exists(folder.parent_path(), ec)) std::filesystem::create_directories(folder.parent_path(), ec);
    // Ancestors get default modes from create_directories; only the last folder is made with 0700,
    // and an existing directory there counts as success.
    if (::mkdir(folder.c_str(), 0700) == 0) return true;
    return errno == EEXIST && std::filesystem::is_directory(folder, ec);
}

}  // namespace

FileSecretStore::FileSecretStore(std::filesystem::path file) : file_(std::move(file)) {}

std::filesystem::path FileSecretStore::defaultFile() {
    std::filesystem::path base;
    // XDG_DATA_HOME counts only when it is absolute; without a usable HOME the temp directory is
    // the last resort.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = std::filesystem::path(home) / ".local" / "share";
    } else {
        base = std::filesystem::temp_directory_path();
    }
    return base / "quelm" / "session.json";
}

std::optional<std::string> FileSecretStore::load() {
    int fd = ::open(file_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_size > maxSize) {
        ::close(fd);
        return std::nullopt;
    }
    // Someone widened the mode: narrow it again before the tokens are used.
    if ((st.st_mode & 077) != 0) ::fchmod(fd, 0600);
    std::string text;
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        // Stops once past the limit, in case the file grew after fstat.
        if (text.size() > static_cast<std::size_t>(maxSize)) break;
    }
    ::close(fd);
    if (text.empty()) return std::nullopt;
    return text;
}

bool FileSecretStore::save(const std::string& text) {
    if (!makeFolder(file_.parent_path())) return false;
    // The temporary file sits beside the target so the rename replaces it within one filesystem.
    std::string temp = file_.string() + ".XXXXXX";
    // mkstemp creates the file with mode 0600, so the tokens are never readable by others.
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, text) && ::fsync(fd) == 0;
    // Close runs whatever happened before, and its own failure also fails the save.
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = ::rename(temp.c_str(), file_.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

void FileSecretStore::remove() {
    ::unlink(file_.c_str());
}

}  // namespace quelm
