#pragma once

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace quelm {

class FilePlayer;

// Plays one saved recording at a time and tells the rows which one plays.
// Main thread; the end of a file, reported on the player's thread, is moved here
// before it touches `playingURL`.
class RecordingPlayer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The sessions sheet owns its player.")
    // The recording being played; an empty URL when nothing plays.
    Q_PROPERTY(QUrl playingURL READ playingUrlValue NOTIFY playingURLChanged)

public:
    explicit RecordingPlayer(QObject* parent = nullptr);
    ~RecordingPlayer() override;

    const std::optional<QUrl>& playingURL() const { return playingURL_; }
    QUrl playingUrlValue() const { return playingURL_.value_or(QUrl()); }

    // Stops `url` when it is the one playing, else plays it.
    Q_INVOKABLE void toggle(const QUrl& url);
    // Stops what plays, then plays `url` from the start; a file that cannot be
    // read as audio simply does not play.
    Q_INVOKABLE void play(const QUrl& url);
    Q_INVOKABLE void stop();

signals:
    void playingURLChanged();

private:
    void finished(std::uint64_t run);
    void setPlayingURL(std::optional<QUrl> url);

    std::unique_ptr<FilePlayer> player_;
    std::optional<QUrl> playingURL_;
    // Which play() the current player belongs to: an end reported by an earlier
    // one must not stop a later recording.
    std::uint64_t run_ = 0;
};

}  // namespace quelm
