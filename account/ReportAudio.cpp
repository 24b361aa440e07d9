/*
 * Converts a sound file to mono AAC in an MPEG-4 audio file. libsndfile reads 16-bit PCM in
 * blocks, and libswresample downmixes and resamples it to planar float at a rate the encoder
 * takes. An audio FIFO gathers the samples into whole encoder frames, and Encoder sends each frame
 * and writes every packet the codec returns to the muxer. Setup failures all return the same
 * prepare-failed error. Once the output file is open, each failure removes the partial file and
 * names the step along with the library's error text.
 */
#include "account/ReportAudio.h"

#include <sndfile.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <memory>
#include <system_error>
#include <vector>

namespace quelm::ReportAudio {

namespace {

// Frames read from the source per block. The read buffer holds this many frames of every channel,
// and the FIFO is allocated with room for two blocks.
constexpr int readFrames = 4096;
// Speech and room sound for a person to listen to; 64 kbit/s mono AAC-LC is plenty.
constexpr int bitRate = 64000;

struct SndfileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};
struct CodecCloser {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
// Closes the I/O context only when one is open, so the closer works both before avio_open and
// after avio_closep has set pb to null.
struct FormatCloser {
    void operator()(AVFormatContext* f) const {
        if (f->pb) avio_closep(&f->pb);
        avformat_free_context(f);
    }
};
struct SwrCloser {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
struct FifoCloser {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};
struct FrameCloser {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketCloser {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

std::string describe(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

// The source rate when the encoder takes it, otherwise the nearest higher one it takes.
int encoderRate(const AVCodec* codec, int sourceRate) {
    // A null list means the encoder declares no restriction, so the source rate is kept.
    if (!codec->supported_samplerates) return sourceRate;
    int best = 0, highest = 0;
    for (const int* r = codec->supported_samplerates; *r; ++r) {
        if (*r == sourceRate) return sourceRate;
        if (*r > highest) highest = *r;
        if (*r > sourceRate && (best == 0 || *r < best)) best = *r;
    }
    // For example, with a list of {48000, 44100, 22050} a 32000 Hz source gets 44100, the smallest
    // higher rate. A 96000 Hz source has no higher rate and gets the highest, 48000.
    return best ? best : highest;
}

// Takes frames from the shared FIFO, stamps each with a running sample count and forwards every
// ready packet to the muxer. It owns only its packet; exportM4a keeps the codec, format, stream
// and FIFO alive while it is used.
class Encoder {
public:
    Encoder(AVCodecContext* codec, AVFormatContext* format, AVStream* stream, AVAudioFifo* fifo)
        : codec_(codec), format_(format), stream_(stream), fifo_(fifo), packet_(av_packet_alloc()) {}

    // Encodes `count` samples from the FIFO as one frame; 0 or a negative AVERROR.
    int encode(int count) {
        std::unique_ptr<AVFrame, FrameCloser> frame(av_frame_alloc());
        if (!frame) return AVERROR(ENOMEM);
        frame->nb_samples = count;
        frame->format = codec_->sample_fmt;
        frame->sample_rate = codec_->sample_rate;
        if (int r = av_channel_layout_copy(&frame->ch_layout, &codec_->ch_layout); r < 0) return r;
        if (int r = av_frame_get_buffer(frame.get(), 0); r < 0) return r;
        // A short read means more samples were asked for than the FIFO holds, and it is reported
        // as an internal error code.
        if (av_audio_fifo_read(fifo_, reinterpret_cast<void**>(frame->data), count) < count) return AVERROR_BUG;
        // Timestamps count samples, matching the codec's 1/rate time base: frames of 1024 samples
        // get 0, 1024, 2048 and so on.
        frame->pts = pts_;
        pts_ += count;
        if (int r = avcodec_send_frame(codec_, frame.get()); r < 0) return r;
        return drain();
    }

    // A null frame puts the codec into draining mode, and the drain that follows writes its
    // delayed packets; no encode can come after this.
    int flush() {
        if (int r = avcodec_send_frame(codec_, nullptr); r < 0) return r;
        return drain();
    }

private:
    int drain() {
        for (;;) {
            int r = avcodec_receive_packet(codec_, packet_.get());
            // EAGAIN means the codec wants more input and EOF means it is fully flushed; either
            // way every packet it had ready has been written.
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return 0;
            if (r < 0) return r;
            // Packets come in the codec's time base, while the muxer's stream may use another
            // after avformat_write_header, so timestamps are converted.
            av_packet_rescale_ts(packet_.get(), codec_->time_base, stream_->time_base);
            packet_->stream_index = stream_->index;
            r = av_interleaved_write_frame(format_, packet_.get());
            if (r < 0) return r;
        }
    }

    AVCodecContext* codec_;
    AVFormatContext* format_;
    AVStream* stream_;
    AVAudioFifo* fifo_;
    std::unique_ptr<AVPacket, PacketCloser> packet_;
    std::int64_t pts_ = 0;
};

}  // namespace

std::string statusMessage(int status) {
    return "Couldn't compress the recording (status " + std::to_string(status) + ").";
}

std::variant<std::filesystem::path, ExportError> exportM4a(const std::filesystem::path& source,
                                                          const std::filesystem::path& tempDir) {
    // One error covers every failure that happens before the output file exists, since those leave
    // nothing on disk to clean up.
    const ExportError cannotStart{prepareFailedMessage};

    SF_INFO info{};
    // libsndfile fills `info` with the channel count and sample rate; these size the read buffer
    // and describe the resampler's input.
    std::unique_ptr<SNDFILE, SndfileCloser> input(sf_open(source.c_str(), SFM_READ, &info));
    if (!input || info.channels < 1 || info.samplerate <= 0) return cannotStart;

    const AVCodec* aac = avcodec_find_encoder_by_name("aac");
    if (!aac) return cannotStart;
    std::unique_ptr<AVCodecContext, CodecCloser> codec(avcodec_alloc_context3(aac));
    if (!codec) return cannotStart;
    const int rate = encoderRate(aac, info.samplerate);
    codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    // The output is always one channel; the resampler below folds the source channels into it.
    av_channel_layout_default(&codec->ch_layout, 1);
    codec->sample_rate = rate;
    codec->bit_rate = bitRate;
    codec->time_base = AVRational{1, rate};
    // MPEG-4 keeps the decoder configuration in the container, not in every frame.
    codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(codec.get(), aac, nullptr) < 0) return cannotStart;

    // Any file already at this name is removed first so the export replaces it; errors there are
    // ignored.
    const auto output = tempDir / (source.stem().string() + ".m4a");
    std::error_code ignored;
    std::filesystem::remove(output, ignored);

    AVFormatContext* rawFormat = nullptr;
    // The "ipod" muxer writes the .m4a flavour of the MPEG-4 container.
    if (avformat_alloc_output_context2(&rawFormat, nullptr, "ipod", output.c_str()) < 0 || !rawFormat)
        return cannotStart;
    std::unique_ptr<AVFormatContext, FormatCloser> format(rawFormat);
    AVStream* stream = avformat_new_stream(format.get(), nullptr);
    if (!stream) return cannotStart;
    // After avcodec_open2, so the encoder's priming delay reaches the container's edit list.
    if (avcodec_parameters_from_context(stream->codecpar, codec.get()) < 0) return cannotStart;
    stream->time_base = codec->time_base;

    AVChannelLayout inputLayout{};
    // The source is taken to use the default layout for its channel count. The layout is only read
    // by swr_alloc_set_opts2, so it is released right afterwards.
    av_channel_layout_default(&inputLayout, info.channels);
    SwrContext* rawSwr = nullptr;
    int made = swr_alloc_set_opts2(&rawSwr, &codec->ch_layout, AV_SAMPLE_FMT_FLTP, rate, &inputLayout,
                                   AV_SAMPLE_FMT_S16, info.samplerate, 0, nullptr);
    av_channel_layout_uninit(&inputLayout);
    std::unique_ptr<SwrContext, SwrCloser> resampler(rawSwr);
    if (made < 0) return cannotStart;
    // Channels are averaged into mono, never summed past full scale.
    av_opt_set_double(resampler.get(), "rematrix_maxval", 1.0, 0);
    if (swr_init(resampler.get()) < 0) return cannotStart;
    // The FIFO holds resampled mono planar float, the encoder's own format, so frames are read
    // from it without further conversion.
    std::unique_ptr<AVAudioFifo, FifoCloser> fifo(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 1, readFrames * 2));
    if (!fifo) return cannotStart;

    // From here the export is running: a failure is an error with its own description.
    auto failed = [&](const std::string& what, int error) {
        // The format context is closed first, so its file handle is released before the file is
        // removed.
        format.reset();
        std::filesystem::remove(output, ignored);
        return ExportError{what + ": " + describe(error) + "."};
    };
    const auto name = output.filename().string();
    if (int r = avio_open(&format->pb, output.c_str(), AVIO_FLAG_WRITE); r < 0)
        return failed("Couldn't write " + name, r);
    AVDictionary* options = nullptr;
    // "faststart": the index goes first, so the file can be played while it downloads.
    av_dict_set(&options, "movflags", "+faststart", 0);
    int header = avformat_write_header(format.get(), &options);
    av_dict_free(&options);
    if (header < 0) return failed("Couldn't write " + name, header);

    Encoder encoder(codec.get(), format.get(), stream, fifo.get());
    // A codec that declares no fixed frame size gets 1024-sample frames.
    const int frameSize = codec->frame_size > 0 ? codec->frame_size : 1024;
    std::vector<short> pcm(static_cast<std::size_t>(readFrames) * static_cast<std::size_t>(info.channels));
    std::vector<float> converted;
    std::int64_t framesRead = 0;

    // Resamples `count` frames, or with a null input whatever the resampler still holds back, and
    // appends the result to the FIFO. swr_get_out_samples gives an upper bound, so the buffer
    // never overflows. It returns the number of samples added, 0 when nothing came out, or a
    // negative error.
    auto convert = [&](const short* in, int count) -> int {
        int room = swr_get_out_samples(resampler.get(), count);
        if (room <= 0) return 0;
        converted.resize(static_cast<std::size_t>(room));
        uint8_t* out[1] = {reinterpret_cast<uint8_t*>(converted.data())};
        const uint8_t* src[1] = {reinterpret_cast<const uint8_t*>(in)};
        int got = swr_convert(resampler.get(), out, room, in ? src : nullptr, count);
        if (got < 0) return got;
        if (got > 0 && av_audio_fifo_write(fifo.get(), reinterpret_cast<void**>(out), got) < got)
            return AVERROR(ENOMEM);
        return got;
    };
    // Encodes whole frames only. A remainder shorter than frameSize stays in the FIFO until more
    // input arrives.
    auto encodeFull = [&]() -> int {
        while (av_audio_fifo_size(fifo.get()) >= frameSize) {
            if (int r = encoder.encode(frameSize); r < 0) return r;
        }
        return 0;
    };

    for (;;) {
        sf_count_t n = sf_readf_short(input.get(), pcm.data(), readFrames);
        // The read also returns 0 on an error; sf_error tells the two cases apart after the loop.
        if (n <= 0) break;
        framesRead += n;
        if (int r = convert(pcm.data(), static_cast<int>(n)); r < 0) return failed("Couldn't convert the recording", r);
        if (int r = encodeFull(); r < 0) return failed("Couldn't compress the recording", r);
    }
    if (sf_error(input.get()) != SF_ERR_NO_ERROR) {
        format.reset();
        std::filesystem::remove(output, ignored);
        return ExportError{std::string("Couldn't read the recording: ") + sf_strerror(input.get()) + "."};
    }
    // An empty source is reported with status 4, "failed" in the header's numbering.
    if (framesRead == 0) {
        // Nothing to compress: the export never gets past its start, as a failed one.
        format.reset();
        std::filesystem::remove(output, ignored);
        return ExportError{statusMessage(4)};
    }
    // Drains the resampler's delay: with null input, swr_convert returns buffered samples until it
    // returns 0.
    for (;;) {
        int r = convert(nullptr, 0);
        if (r < 0) return failed("Couldn't convert the recording", r);
        if (r == 0) break;
    }
    if (int r = encodeFull(); r < 0) return failed("Couldn't compress the recording", r);
    // The samples left over, fewer than one frame, are encoded as a shorter last frame.
    if (int left = av_audio_fifo_size(fifo.get()); left > 0) {
        if (int r = encoder.encode(left); r < 0) return failed("Couldn't compress the recording", r);
    }
    // Flushing after the last frame releases the encoder's delayed packets; the trailer then
    // writes the index, which faststart moves to the front.
    if (int r = encoder.flush(); r < 0) return failed("Couldn't compress the recording", r);
    if (int r = av_write_trailer(format.get()); r < 0) return failed("Couldn't write " + name, r);
    // Closing pb here surfaces an error from the final write; FormatCloser then finds pb null and
    // only frees the context.
    if (int r = avio_closep(&format->pb); r < 0) return failed("Couldn't write " + name, r);
    return output;
}

}  // namespace quelm::ReportAudio
