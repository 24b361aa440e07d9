/*
 * Serves the saved sessions to QML as a flat list model. refresh() reads the sessions from the
 * services' store into sessions_, and their export flags into the parallel canExport_. data()
 * answers each role from those two vectors. The row actions look the row up through at() before
 * they call the store or the player. The player's playingURLChanged is turned into a dataChanged
 * over every row, so the play buttons and hints follow playback.
 */
#include "sessions/SessionsViewModel.h"

#include "sessions/SessionServices.h"
#include "sessions/SessionTexts.h"

namespace quelm {

SessionsViewModel::SessionsViewModel(QObject* parent) : QAbstractListModel(parent) {
    // Whatever starts, stops or switches the playing recording repaints the Playing and PlayHelp
    // roles of every row.
    connect(&player_, &RecordingPlayer::playingURLChanged, this, &SessionsViewModel::playingChanged);
}

SessionsViewModel::~SessionsViewModel() = default;

void SessionsViewModel::setServices(SessionServices* services) {
    if (services_ == services) return;
    services_ = services;
    emit servicesChanged();
    // Different services mean a different store, so the rows are read again; with null services
    // the list becomes empty.
    refresh();
}

int SessionsViewModel::rowCount(const QModelIndex& parent) const {
    // A flat list: only the invisible root has children.
    return parent.isValid() ? 0 : static_cast<int>(sessions_.size());
}

QVariant SessionsViewModel::data(const QModelIndex& index, int role) const {
    const SavedSession* session = at(index.row());
    // An out-of-range row gives an invalid QVariant, and so does a services object that is gone,
    // since the QPointer then reads null.
    if (!session || !services_) return {};
    const bool transcript = session->txt.has_value();
    switch (role) {
    case SessionIdRole:
        return session->id;
    case TitleRole:
        return services_->store().sessionTitle(*session);
    case SubtitleRole:
        return services_->dateText(session->date) + (transcript ? QString() : SessionTexts::noTranscriptSuffix);
    case HasRecordingRole:
        return session->caf.has_value();
    case HasTranscriptRole:
        return transcript;
    case PlayingRole:
        return isPlaying(*session);
    case PlayHelpRole:
        return isPlaying(*session) ? SessionTexts::pause : SessionTexts::playRecording;
    case TitleHelpRole:
        return transcript ? SessionTexts::openTranscript : SessionTexts::noTranscript;
    case CanExportRole:
        // canExport_ is filled in the same loop as sessions_, one entry per row, so a row that
        // at() accepted is in range here too.
        return bool(canExport_[static_cast<std::size_t>(index.row())]);
    case ExportHelpRole:
        return canExport_[static_cast<std::size_t>(index.row())] ? SessionTexts::exportSubtitles
                                                                  : SessionTexts::noSubtitleTiming;
    default:
        return {};
    }
}

QHash<int, QByteArray> SessionsViewModel::roleNames() const {
    return {{SessionIdRole, "sessionId"},         {TitleRole, "title"},
            {SubtitleRole, "subtitle"},           {HasRecordingRole, "hasRecording"},
            {HasTranscriptRole, "hasTranscript"}, {PlayingRole, "playing"},
            {PlayHelpRole, "playHelp"},           {TitleHelpRole, "titleHelp"},
            {CanExportRole, "canExport"},         {ExportHelpRole, "exportHelp"}};
}

void SessionsViewModel::refresh() {
    setActionError(QString());
    // wasEmpty lets emptyChanged fire only when emptiness flips: going from 0 to 3 rows emits it,
    // going from 3 to 2 does not.
    const bool wasEmpty = empty();
    beginResetModel();
    // Both vectors are rebuilt inside the reset so views never see them out of step. With null
    // services the list is empty and the loop below never touches services_.
    sessions_ = services_ ? services_->store().listSessions() : std::vector<SavedSession>{};
    canExport_.clear();
    for (const SavedSession& session : sessions_)
        canExport_.push_back(services_->store().hasTimes(session));
    endResetModel();
    if (wasEmpty != empty()) emit emptyChanged();
}

void SessionsViewModel::close() { player_.stop(); }

void SessionsViewModel::toggle(int row) {
    const SavedSession* session = at(row);
    // A row without a recording file ignores the toggle.
    if (session && session->caf) player_.toggle(*session->caf);
}

void SessionsViewModel::openTranscript(int row) {
    if (const SavedSession* session = at(row); session && services_) services_->store().openTranscript(*session);
}

void SessionsViewModel::reveal(int row) {
    if (const SavedSession* session = at(row); session && services_) services_->store().reveal(*session);
}

void SessionsViewModel::report(int row) {
    const SavedSession* session = at(row);
    if (!session) return;
    // A copy, so the report sheet keeps its session after a refresh or trash replaces the rows.
    reporting_ = *session;
    emit reportingChanged();
}

void SessionsViewModel::endReport() {
    if (!reporting_) return;
    reporting_.reset();
    emit reportingChanged();
}

void SessionsViewModel::trash(int row) {
    const SavedSession* session = at(row);
    if (!session || !services_) return;
    // Copied because refresh() below replaces sessions_ and would leave the pointer dangling.
    const SavedSession doomed = *session;
    // The file must not be in use while it moves.
    if (isPlaying(doomed)) player_.stop();
    const bool moved = services_->store().trash(doomed);
    refresh();
    // Set after refresh(), which clears the error first.
    setActionError(moved ? QString() : SessionTexts::trashFailed);
}

bool SessionsViewModel::exportSubtitles(int row, const QString& format) {
    const SavedSession* session = at(row);
    if (!session || !services_) return false;
    std::optional<SubtitleExport::Format> which;
    if (format == QLatin1String("srt")) which = SubtitleExport::Format::srt;
    if (format == QLatin1String("vtt")) which = SubtitleExport::Format::vtt;
    // Any format other than "srt" or "vtt" returns false and leaves actionError untouched.
    if (!which) return false;
    const std::optional<QString> path = services_->store().exportSubtitles(*session, *which);
    if (!path) {
        setActionError(SessionTexts::exportFailed);
        return false;
    }
    setActionError(QString());
    services_->store().revealFile(*path);
    return true;
}

void SessionsViewModel::setActionError(const QString& text) {
    if (actionError_ == text) return;
    actionError_ = text;
    emit actionErrorChanged();
}

const SavedSession* SessionsViewModel::at(int row) const {
    // A negative or past-the-end row gives nullptr, and every caller checks for it.
    if (row < 0 || static_cast<std::size_t>(row) >= sessions_.size()) return nullptr;
    return &sessions_[static_cast<std::size_t>(row)];
}

bool SessionsViewModel::isPlaying(const SavedSession& session) const {
    // A session with no recording never counts as playing, whatever the player holds.
    return session.caf && player_.playingURL() == session.caf;
}

void SessionsViewModel::playingChanged() {
    // On an empty list, index(rowCount() - 1) would be index(-1), so nothing is emitted.
    if (sessions_.empty()) return;
    emit dataChanged(index(0), index(rowCount() - 1), {PlayingRole, PlayHelpRole});
}

}  // namespace quelm
