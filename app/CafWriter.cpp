#include "app/CafWriter.h"

#include <QFile>

#include <sndfile.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quelm {

namespace {
// How much audio may sit only in the page cache before it is forced to disk:
// a power cut costs at most this much of the recording.
constexpr int syncEverySeconds = 5;
}  // namespace

// libsndfile writes through these, so the file is ours from its exclusive
// creation on, and a failed write's errno (a full disk) is kept.
struct CafWriter::Io {
    int fd = -1;
    int lastError = 0;

    static Io& of(void* user) { return *static_cast<Io*>(user); }
    static sf_count_t length(void* user) {
        struct stat st {};
        return ::fstat(of(user).fd, &st) == 0 ? st.st_size : -1;
    }
    static sf_count_t seek(sf_count_t offset, int whence, void* user) { return ::lseek(of(user).fd, offset, whence); }
    static sf_count_t tell(void* user) { return ::lseek(of(user).fd, 0, SEEK_CUR); }
    static sf_count_t read(void* ptr, sf_count_t count, void* user) {
        sf_count_t done = 0;
        while (done < count) {
            const ssize_t n = ::read(of(user).fd, static_cast<char*>(ptr) + done, static_cast<size_t>(count - done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += n;
        }
        return done;
    }
    static sf_count_t write(const void* ptr, sf_count_t count, void* user) {
        Io& io = of(user);
        const off_t start = ::lseek(io.fd, 0, SEEK_CUR);
        sf_count_t done = 0;
        while (done < count) {
            const ssize_t n = ::write(io.fd, static_cast<const char*>(ptr) + done, static_cast<size_t>(count - done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                io.lastError = n < 0 ? errno : ENOSPC;
                // A part of a chunk at the end would shift every later sample by
                // its odd bytes: an append that failed is taken back whole.
                struct stat st {};
                if (done > 0 && start >= 0 && ::fstat(io.fd, &st) == 0 && st.st_size == start + done)
                    [[maybe_unused]] int ignored = ::ftruncate(io.fd, start);
                if (start >= 0) ::lseek(io.fd, start, SEEK_SET);
                return 0;
            }
            done += n;
        }
        return done;
    }
};

CafWriter::CafWriter(sf_private_tag* file, std::unique_ptr<Io> io, QString path, int rate, int channels)
    : file_(file), io_(std::move(io)), path_(std::move(path)), rate_(rate), channels_(channels) {}

std::unique_ptr<CafWriter> CafWriter::create(const QString& path, int sampleRate, int* error, int channels) {
    if (error) *error = 0;
    if (sampleRate <= 0 || channels < 1) return nullptr;
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = SF_FORMAT_CAF | SF_FORMAT_PCM_16;
    if (!sf_format_check(&info)) return nullptr;
    const QByteArray name = QFile::encodeName(path);
    auto io = std::make_unique<Io>();
    io->fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (io->fd < 0) {
        if (error) *error = errno;
        return nullptr;
    }
    static SF_VIRTUAL_IO calls{&Io::length, &Io::seek, &Io::read, &Io::write, &Io::tell};
    SNDFILE* file = sf_open_virtual(&calls, SFM_WRITE, &info, io.get());
    if (!file) {
        if (error) *error = io->lastError ? io->lastError : EIO;
        ::close(io->fd);
        ::unlink(name.constData());  // made just now, by this call
        return nullptr;
    }
    // Without this a file that is never closed reads back as empty.
    sf_command(file, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
    return std::unique_ptr<CafWriter>(new CafWriter(file, std::move(io), path, sampleRate, channels));
}

CafWriter::~CafWriter() {
    sf_close(file_);
    ::close(io_->fd);
}

int CafWriter::lastError() const { return io_->lastError; }

bool CafWriter::append(std::string_view pcm) {
    const std::size_t frames = pcm.size() / (2 * static_cast<std::size_t>(channels_));
    if (frames == 0) return true;
    const std::size_t count = frames * static_cast<std::size_t>(channels_);
    std::vector<short> samples(count);
    const auto* bytes = reinterpret_cast<const unsigned char*>(pcm.data());
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = static_cast<short>(static_cast<unsigned short>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
    io_->lastError = 0;
    const sf_count_t written = sf_writef_short(file_, samples.data(), static_cast<sf_count_t>(frames));
    if (written > 0) {
        frames_ += written;
        framesSinceSync_ += written;
    }
    if (framesSinceSync_ >= static_cast<long long>(rate_) * syncEverySeconds) {
        ::fdatasync(io_->fd);
        framesSinceSync_ = 0;
    }
    if (written == static_cast<sf_count_t>(frames) && io_->lastError == 0) return true;
    if (io_->lastError == 0) io_->lastError = EIO;
    return false;
}

}  // namespace quelm
