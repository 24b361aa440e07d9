#pragma once

#include <QString>

#include <memory>
#include <string_view>

struct sf_private_tag;

namespace quelm {

// A CAF recording of 16-bit mono PCM, written through libsndfile. The header is
// kept current after every write, so a file cut short by a crash still reads
// back with everything written before it. Destroying the writer completes the file.
class CafWriter {
public:
    // Creates (or replaces) the file; null when it cannot be created or the rate is not positive.
    static std::unique_ptr<CafWriter> create(const QString& path, int sampleRate);
    ~CafWriter();
    CafWriter(const CafWriter&) = delete;
    CafWriter& operator=(const CafWriter&) = delete;

    // Appends mono 16-bit little-endian PCM; an odd trailing byte is dropped.
    // False when the write failed (the chunk is lost; later ones still go in).
    bool append(std::string_view pcm);

    const QString& path() const { return path_; }
    int sampleRate() const { return rate_; }
    long long framesWritten() const { return frames_; }

private:
    CafWriter(sf_private_tag* file, QString path, int rate) : file_(file), path_(std::move(path)), rate_(rate) {}

    sf_private_tag* file_;
    QString path_;
    int rate_;
    long long frames_ = 0;
    long long framesSinceSync_ = 0;
};

}  // namespace quelm
