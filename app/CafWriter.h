#pragma once

#include <QString>

#include <memory>
#include <string_view>

struct sf_private_tag;

namespace quelm {

// A CAF recording of 16-bit PCM (mono, or interleaved channels), written through libsndfile. The header is
// kept current after every write, so a file cut short by a crash still reads
// back with everything written before it. Destroying the writer completes the file.
class CafWriter {
public:
    // Creates the file, never over an existing one (that is an earlier session's).
    // Null when it cannot be created or the rate is not positive; `error` then
    // holds the errno (EEXIST when the name is taken, 0 for a bad rate).
    static std::unique_ptr<CafWriter> create(const QString& path, int sampleRate, int* error = nullptr,
                                             int channels = 1);
    ~CafWriter();
    CafWriter(const CafWriter&) = delete;
    CafWriter& operator=(const CafWriter&) = delete;

    // Appends 16-bit little-endian PCM, the channels interleaved; a partial trailing frame is dropped.
    // False when the write failed (a full disk): what did not fit is lost, the
    // file stays whole, and later chunks still go in. lastError() says why.
    bool append(std::string_view pcm);
    int lastError() const;

    const QString& path() const { return path_; }
    int sampleRate() const { return rate_; }
    long long framesWritten() const { return frames_; }

    struct Io;

private:
    CafWriter(sf_private_tag* file, std::unique_ptr<Io> io, QString path, int rate, int channels);

    sf_private_tag* file_;
    std::unique_ptr<Io> io_;
    QString path_;
    int rate_;
    int channels_;
    long long frames_ = 0;
    long long framesSinceSync_ = 0;
};

}  // namespace quelm
