#include "sim/AudioLocator.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quelm::sim {

namespace {

// Coding smears a little sound into the silence next to speech (pre-echo); below
// this level it does not count.
constexpr float kFloorDb = -50.0f;
// A frame this far above the floor carries sound.
constexpr float kSoundDb = kFloorDb + 15.0f;
constexpr int kCoarse = 4;        // frames per coarse block
constexpr int kPieceFrames = 300;  // 3 s searched by the coarse pass
constexpr int kCandidates = 6;
// The contours of the same audio, coded and not, differ by a few dB at most;
// unrelated speech differs by 10 dB and more.
constexpr double kAcceptDb = 6.0;
constexpr std::int64_t kNearFrames = 60 * 100;

}  // namespace

std::vector<float> loudnessContour(const std::vector<float>& samples) {
    // Only the band below 3 kHz counts: a low-rate AAC encoder keeps it, whatever it does above.
    // (Second-order Butterworth low-pass at 16 kHz, direct form I.)
    constexpr double b0 = 0.1866943331, b1 = 0.3733886662, b2 = 0.1866943331;
    constexpr double a1 = -0.4629380253, a2 = 0.2097153578;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    std::vector<float> env(samples.size() / AudioLocator::kFrame);
    for (std::size_t k = 0; k < env.size(); ++k) {
        double sum = 0;
        const float* p = samples.data() + k * AudioLocator::kFrame;
        for (int i = 0; i < AudioLocator::kFrame; ++i) {
            const double y = b0 * p[i] + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = p[i];
            y2 = y1;
            y1 = y;
            sum += y * y;
        }
        env[k] = std::max(kFloorDb, static_cast<float>(10.0 * std::log10(sum / AudioLocator::kFrame + 1e-12)));
    }
    return env;
}

AudioLocator::AudioLocator(const SourceRecording& source) : source_(source), env_(loudnessContour(source.samples())) {
    coarse_.resize(env_.size());
    for (std::size_t k = 0; k < env_.size(); ++k) {
        float sum = 0;
        for (int j = 0; j < kCoarse; ++j) sum += sourceFrame(static_cast<std::int64_t>(k) + j);
        coarse_[k] = sum / kCoarse;
    }
}

float AudioLocator::sourceFrame(std::int64_t k) const {
    return k >= 0 && k < static_cast<std::int64_t>(env_.size()) ? env_[static_cast<std::size_t>(k)] : kFloorDb;
}

float AudioLocator::sourceCoarse(std::int64_t k) const {
    return k >= 0 && k < static_cast<std::int64_t>(coarse_.size()) ? coarse_[static_cast<std::size_t>(k)] : kFloorDb;
}

double AudioLocator::fineError(const std::vector<float>& env, std::size_t from, std::size_t to,
                               std::int64_t o) const {
    double sum = 0;
    for (std::size_t j = from; j < to; ++j) {
        // A frame where coding went wrong must not outweigh the many where it did not.
        const double d = std::min(15.0f, std::abs(env[j] - sourceFrame(o + static_cast<std::int64_t>(j))));
        sum += d * d;
    }
    return to > from ? sum / double(to - from) : 0.0;
}

AudioLocator::Result AudioLocator::locate(const std::vector<float>& request, std::optional<std::int64_t> near) const {
    const std::vector<float> env = loudnessContour(request);
    const auto loud = std::count_if(env.begin(), env.end(), [](float v) { return v > kSoundDb; });
    if (loud < 5) return {Outcome::silent, {}};

    // The most varied 3 s of the request tell its place best.
    const std::size_t m = env.size();
    std::size_t p0 = 0;
    std::size_t pieceLen = std::min<std::size_t>(m, kPieceFrames);
    if (m > kPieceFrames) {
        double bestVar = -1;
        for (std::size_t s = 0; s + kPieceFrames <= m; s += 25) {
            double mean = 0, sq = 0;
            for (std::size_t j = s; j < s + kPieceFrames; ++j) mean += env[j];
            mean /= kPieceFrames;
            for (std::size_t j = s; j < s + kPieceFrames; ++j) sq += (env[j] - mean) * (env[j] - mean);
            if (sq > bestVar) {
                bestVar = sq;
                p0 = s;
            }
        }
    }
    std::vector<float> piece(pieceLen / kCoarse);
    for (std::size_t j = 0; j < piece.size(); ++j) {
        float sum = 0;
        for (int i = 0; i < kCoarse; ++i) sum += env[p0 + j * kCoarse + static_cast<std::size_t>(i)];
        piece[j] = sum / kCoarse;
    }
    if (piece.empty()) return {Outcome::silent, {}};

    // Request frame 0 sits at source frame o; allow the request to hang over both
    // ends of the recording a little (priming, padding).
    const std::int64_t frames = static_cast<std::int64_t>(env_.size());
    const std::int64_t lowest = -16;
    const std::int64_t highest = frames - static_cast<std::int64_t>(m) + 16;

    auto search = [&](std::int64_t from, std::int64_t to) {
        struct Cand {
            double err;
            std::int64_t o;
        };
        std::vector<Cand> best;
        from = std::max(from, lowest);
        to = std::min(to, std::max(highest, lowest));
        for (std::int64_t o = from; o <= to; o += 2) {
            double sum = 0;
            const std::int64_t base = o + static_cast<std::int64_t>(p0);
            for (std::size_t j = 0; j < piece.size(); ++j) {
                const double d =
                    std::min(15.0f, std::abs(piece[j] - sourceCoarse(base + static_cast<std::int64_t>(j) * kCoarse)));
                sum += d * d;
            }
            const double err = sum / double(piece.size());
            if (best.size() == kCandidates && err >= best.back().err) continue;
            // Keep the candidates apart: a neighbour of a better one is the same place.
            auto close = std::find_if(best.begin(), best.end(), [&](const Cand& c) { return std::llabs(c.o - o) < 16; });
            if (close != best.end()) {
                if (err < close->err) *close = {err, o};
            } else if (best.size() < kCandidates) {
                best.push_back({err, o});
            } else {
                best.back() = {err, o};
            }
            std::sort(best.begin(), best.end(), [](const Cand& a, const Cand& b) { return a.err < b.err; });
        }
        Match found{0, std::numeric_limits<double>::infinity()};
        for (const auto& c : best) {
            for (std::int64_t o = c.o - 3; o <= c.o + 3; ++o) {
                const double e = std::sqrt(fineError(env, 0, m, o));
                if (e < found.contourErrorDb) found = {o, e};
            }
        }
        return found;
    };

    Match match{0, std::numeric_limits<double>::infinity()};
    if (near) {
        const std::int64_t center = *near / kFrame;
        match = search(center - kNearFrames, center + kNearFrames);
    }
    if (!(match.contourErrorDb <= kAcceptDb)) {
        Match global = search(lowest, highest);
        if (global.contourErrorDb < match.contourErrorDb) match = global;
    }
    if (!(match.contourErrorDb <= kAcceptDb)) return {Outcome::notFound, match};
    match.offset = refineSamples(request, env, match.offset * kFrame);
    return {Outcome::found, match};
}

std::int64_t AudioLocator::refineSamples(const std::vector<float>& request, const std::vector<float>& env,
                                         std::int64_t offset) const {
    // The loudest quarter second of the request, compared sample by sample.
    constexpr std::size_t kSpan = 4000;
    if (request.size() < kSpan) return offset;
    const std::size_t spanFrames = kSpan / kFrame;
    std::size_t bestStart = 0;
    double bestSum = -1e300;
    for (std::size_t s = 0; s + spanFrames <= env.size(); s += 5) {
        double sum = 0;
        for (std::size_t j = s; j < s + spanFrames; ++j) sum += env[j];
        if (sum > bestSum) {
            bestSum = sum;
            bestStart = s * kFrame;
        }
    }
    const auto& src = source_.samples();
    const std::int64_t n = static_cast<std::int64_t>(src.size());
    double bestCorr = 0.5;
    std::int64_t bestOffset = offset;
    double qq = 0;
    for (std::size_t i = 0; i < kSpan; ++i) qq += double(request[bestStart + i]) * request[bestStart + i];
    for (std::int64_t lag = offset - 240; lag <= offset + 240; ++lag) {
        const std::int64_t at = lag + static_cast<std::int64_t>(bestStart);
        if (at < 0 || at + static_cast<std::int64_t>(kSpan) > n) continue;
        double xy = 0, yy = 0;
        const float* s = src.data() + at;
        const float* q = request.data() + bestStart;
        for (std::size_t i = 0; i < kSpan; ++i) {
            xy += double(q[i]) * s[i];
            yy += double(s[i]) * s[i];
        }
        if (yy <= 0 || qq <= 0) continue;
        const double corr = xy / std::sqrt(qq * yy);
        if (corr > bestCorr) {
            bestCorr = corr;
            bestOffset = lag;
        }
    }
    return bestOffset;
}

}  // namespace quelm::sim
