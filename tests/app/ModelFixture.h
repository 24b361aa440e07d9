#pragma once

#include "app/AppModel.h"
#include "engine/ManualScheduler.h"
#include "engine/WindowTranslator.h"
#include "tests/app/AppModelProbe.h"
#include "tests/fakes/FakeAudioSource.h"
#include "tests/fakes/FakeHttpClient.h"
#include "tests/fakes/FakeInputCatalog.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quelm {

// A model on a virtual clock with two hand-driven audio sources, a fake network,
// settings in a temporary file and a fixed wall clock.
class ModelFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        settingsPath = dir.filePath(QStringLiteral("settings.ini"));
        sessions = dir.filePath(QStringLiteral("Documents/Quelm"));
    }

    std::shared_ptr<QSettings> freshSettings() const {
        return std::make_shared<QSettings>(settingsPath, QSettings::IniFormat);
    }

    AppModel& makeModel() {
        auto sys = std::make_unique<FakeAudioSource>(48000);
        auto m = std::make_unique<FakeAudioSource>(44100);
        systemTap = sys.get();
        micTap = m.get();
        ModelEnvironment env;
        env.scheduler = &scheduler;
        env.http = &http;
        env.systemTap = std::move(sys);
        env.micTap = std::move(m);
        env.token = [] { return std::optional<std::string>("token-123"); };
        env.refreshToken = [this](std::function<void()> done) {
            ++refreshes;
            if (holdRefresh)
                heldRefresh = std::move(done);
            else
                done();
        };
        env.settings = freshSettings();
        env.sessionsDir = sessions;
        env.clock = [this] { return wallClock; };
        if (withCatalog) {
            auto c = std::make_unique<FakeInputCatalog>();
            catalog = c.get();
            env.catalog = std::move(c);
        }
        model = std::make_unique<AppModel>(std::move(env));
        return *model;
    }

    WindowTranslator& engine() { return AppModelProbe::engine(*model); }
    FakeAudioSource& currentTap() { return model->inputSource() == InputSource::mic ? *micTap : *systemTap; }

    // Start pressed and the source started: the session is listening.
    void startListening() {
        model->start();
        scheduler.runUntilIdle();
        ASSERT_TRUE(currentTap().succeed());
        scheduler.runUntilIdle();
        ASSERT_TRUE(model->running());
    }
    void stopAndSettle() {
        model->stop();
        scheduler.runUntilIdle();
    }
    // Raises a settled line the way the engine does, and lets the model take it.
    void pair(const std::string& src, const std::string& dst, std::optional<int> spk = std::nullopt) {
        engine().onPair(src, dst, spk);
        scheduler.runUntilIdle();
    }

    QString filePath(const QString& name) const { return QDir(sessions).filePath(name); }
    QStringList sessionFiles() const {
        return QDir(sessions).entryList(QDir::Files, QDir::Name);
    }

    QTemporaryDir dir;
    QString settingsPath;
    QString sessions;
    ManualScheduler scheduler;
    FakeHttpClient http{scheduler};
    FakeAudioSource* systemTap = nullptr;
    FakeAudioSource* micTap = nullptr;
    bool withCatalog = false;  // set before makeModel() to give the model a catalog
    FakeInputCatalog* catalog = nullptr;
    QDateTime wallClock{QDate(2026, 12, 11), QTime(21, 5)};
    int refreshes = 0;
    bool holdRefresh = false;
    std::function<void()> heldRefresh;
    std::unique_ptr<AppModel> model;
};

// Mono 16-bit little-endian PCM of the given samples.
inline std::string pcmOf(const std::vector<std::int16_t>& samples) {
    std::string out;
    for (auto s : samples) {
        out.push_back(static_cast<char>(static_cast<std::uint16_t>(s) & 0xff));
        out.push_back(static_cast<char>(static_cast<std::uint16_t>(s) >> 8));
    }
    return out;
}

// A deterministic chunk of `samples` samples, different for every seed.
inline std::string patternChunk(int seed, int samples) {
    std::vector<std::int16_t> v;
    for (int i = 0; i < samples; ++i) v.push_back(static_cast<std::int16_t>((seed * 7919 + i * 104729) % 65536 - 32768));
    return pcmOf(v);
}

struct CafContents {
    bool opened = false;
    int rate = 0;
    int channels = 0;
    int format = 0;
    std::string pcm;  // the samples as little-endian bytes
};

inline CafContents readCaf(const QString& path) {
    CafContents c;
    SF_INFO info{};
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!f) return c;
    c.opened = true;
    c.rate = info.samplerate;
    c.channels = info.channels;
    c.format = info.format;
    std::vector<short> buf(static_cast<std::size_t>(info.frames) * std::max(1, info.channels));
    sf_count_t n = sf_read_short(f, buf.data(), static_cast<sf_count_t>(buf.size()));
    buf.resize(static_cast<std::size_t>(n));
    sf_close(f);
    c.pcm = pcmOf(std::vector<std::int16_t>(buf.begin(), buf.end()));
    return c;
}

}  // namespace quelm
