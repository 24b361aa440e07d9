#include "sessions/RecordingPlayer.h"

#include "audio/FilePlayer.h"

#include <QMetaObject>

namespace quelm {

RecordingPlayer::RecordingPlayer(QObject* parent) : QObject(parent) {}

// The player goes first: its stop() waits out an end being reported, and after
// it nothing more is posted here.
RecordingPlayer::~RecordingPlayer() { player_.reset(); }

void RecordingPlayer::toggle(const QUrl& url) {
    if (playingURL_ && *playingURL_ == url)
        stop();
    else
        play(url);
}

void RecordingPlayer::play(const QUrl& url) {
    stop();
    if (!url.isLocalFile()) return;
    std::unique_ptr<FilePlayer> player = FilePlayer::open(url.toLocalFile().toStdString());
    if (!player) return;
    const std::uint64_t run = ++run_;
    player->onFinished = [this, run](bool) {
        // Queued to this object: dropped if it is gone by then.
        QMetaObject::invokeMethod(this, [this, run] { finished(run); }, Qt::QueuedConnection);
    };
    player_ = std::move(player);
    player_->play();
    setPlayingURL(url);
}

void RecordingPlayer::stop() {
    ++run_;
    player_.reset();
    setPlayingURL(std::nullopt);
}

void RecordingPlayer::finished(std::uint64_t run) {
    if (run == run_) stop();
}

void RecordingPlayer::setPlayingURL(std::optional<QUrl> url) {
    if (playingURL_ == url) return;
    playingURL_ = std::move(url);
    emit playingURLChanged();
}

}  // namespace quelm
