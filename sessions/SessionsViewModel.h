#pragma once

#include "sessions/RecordingPlayer.h"
#include "sessions/SavedSession.h"
#include "sessions/SessionServices.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

namespace quelm {

// The sessions sheet's state and actions: one row per saved session, newest
// first, the player and the session being reported. Rows are addressed by their
// index in the list last read. Main thread.
class SessionsViewModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quelm::SessionServices* services READ services WRITE setServices NOTIFY servicesChanged)
    Q_PROPERTY(bool empty READ empty NOTIFY emptyChanged)
    Q_PROPERTY(quelm::RecordingPlayer* player READ player CONSTANT)
    // The id of the session whose report sheet is open; empty when none is.
    Q_PROPERTY(QString reportingId READ reportingId NOTIFY reportingChanged)
    Q_PROPERTY(bool reporting READ reporting NOTIFY reportingChanged)
    // Why the last export or move to the Trash did not happen; empty after one that
    // worked and each time the sheet is shown.
    Q_PROPERTY(QString actionError READ actionError NOTIFY actionErrorChanged)

public:
    enum Role {
        SessionIdRole = Qt::UserRole + 1,
        TitleRole,
        SubtitleRole,
        HasRecordingRole,
        HasTranscriptRole,
        PlayingRole,
        PlayHelpRole,
        TitleHelpRole,
        CanExportRole,
        ExportHelpRole,
    };
    Q_ENUM(Role)

    explicit SessionsViewModel(QObject* parent = nullptr);
    ~SessionsViewModel() override;

    SessionServices* services() const { return services_; }
    void setServices(SessionServices* services);
    bool empty() const { return sessions_.empty(); }
    RecordingPlayer* player() { return &player_; }
    QString reportingId() const { return reporting_ ? reporting_->id : QString(); }
    bool reporting() const { return reporting_.has_value(); }
    QString actionError() const { return actionError_; }
    const std::vector<SavedSession>& sessions() const { return sessions_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Reads the folder again; the sheet calls it each time it is shown.
    Q_INVOKABLE void refresh();
    // The sheet goes away: playback stops.
    Q_INVOKABLE void close();
    Q_INVOKABLE void toggle(int row);
    Q_INVOKABLE void openTranscript(int row);
    Q_INVOKABLE void reveal(int row);
    // Opens the report sheet for the row's session.
    Q_INVOKABLE void report(int row);
    Q_INVOKABLE void endReport();
    // Stops the recording if it is the one playing, moves the files to the Trash
    // and reads the folder again; says so when a file would not move.
    Q_INVOKABLE void trash(int row);
    // Writes the row's subtitles ("srt" or "vtt") beside its files and shows the
    // file in the file manager; false when the session has no timing or the file
    // could not be written.
    Q_INVOKABLE bool exportSubtitles(int row, const QString& format);

signals:
    void servicesChanged();
    void emptyChanged();
    void reportingChanged();
    void actionErrorChanged();

private:
    const SavedSession* at(int row) const;
    bool isPlaying(const SavedSession& session) const;
    void playingChanged();
    void setActionError(const QString& text);

    QPointer<SessionServices> services_;
    std::vector<SavedSession> sessions_;
    std::vector<bool> canExport_;
    std::optional<SavedSession> reporting_;
    QString actionError_;
    RecordingPlayer player_;
};

}  // namespace quelm
