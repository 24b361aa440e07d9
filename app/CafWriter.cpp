#include "CafWriter.h"

#include <QFile>

#include <sndfile.h>

#include <vector>

namespace quelm {

namespace {
// How much audio may sit only in the page cache before it is forced to disk:
// a power cut costs at most this much of the recording.
constexpr int syncEverySeconds = 5;
}  // namespace

std::unique_ptr<CafWriter> CafWriter::create(const QString& path, int sampleRate) {
    if (sampleRate <= 0) return nullptr;
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 1;
    info.format = SF_FORMAT_CAF | SF_FORMAT_PCM_16;
    if (!sf_format_check(&info)) return nullptr;
    const QByteArray name = QFile::encodeName(path);
    SNDFILE* file = sf_open(name.constData(), SFM_WRITE, &info);
    if (!file) return nullptr;
    // Without this a file that is never closed reads back as empty.
    sf_command(file, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
    return std::unique_ptr<CafWriter>(new CafWriter(file, path, sampleRate));
}

CafWriter::~CafWriter() { sf_close(file_); }

bool CafWriter::append(std::string_view pcm) {
    const std::size_t frames = pcm.size() / 2;
    if (frames == 0) return true;
    std::vector<short> samples(frames);
    const auto* bytes = reinterpret_cast<const unsigned char*>(pcm.data());
    for (std::size_t i = 0; i < frames; ++i)
        samples[i] = static_cast<short>(static_cast<unsigned short>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
    const sf_count_t written = sf_write_short(file_, samples.data(), static_cast<sf_count_t>(frames));
    if (written > 0) {
        frames_ += written;
        framesSinceSync_ += written;
    }
    if (framesSinceSync_ >= static_cast<long long>(rate_) * syncEverySeconds) {
        sf_write_sync(file_);
        framesSinceSync_ = 0;
    }
    return written == static_cast<sf_count_t>(frames);
}

}  // namespace quelm
