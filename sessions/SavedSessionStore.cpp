#include "sessions/SavedSessionStore.h"

#include "sessions/SessionTimes.h"
#include "sessions/SessionTitle.h"
#include "sessions/SubtitleExport.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <limits>
#include <map>

namespace quelm {

namespace {

// An unreadable date is the earliest of all.
qint64 sortKey(const QDateTime& date) {
    return date.isValid() ? date.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}

QDateTime laterOf(const QDateTime& a, const QDateTime& b) { return sortKey(b) > sortKey(a) ? b : a; }

}  // namespace

SavedSessionStore::SavedSessionStore(QString folder, LanguageNames languages, std::shared_ptr<DesktopActions> desktop)
    : folder_(std::move(folder)), languages_(std::move(languages)), desktop_(std::move(desktop)) {}

std::vector<SavedSession> SavedSessionStore::listSessions() const {
    QDir().mkpath(folder_);
    const QDir dir(folder_);
    if (!dir.exists()) return {};
    // Hidden entries count, and so do entries that are not regular files; nothing
    // below the folder is looked at.
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);

    std::map<QString, SavedSession> byName;
    for (const QFileInfo& entry : entries) {
        const QString fileName = entry.fileName();
        const qsizetype dot = fileName.lastIndexOf(u'.');
        if (dot < 0) continue;
        const QStringView extension = QStringView(fileName).mid(dot + 1);
        const bool transcript = extension == u"txt";
        if (!transcript && extension != u"caf") continue;
        const QString name = fileName.left(dot);

        SavedSession& session = byName[name];
        session.id = name;
        const QUrl url = QUrl::fromLocalFile(entry.absoluteFilePath());
        if (transcript)
            session.txt = url;
        else
            session.caf = url;
        session.date = laterOf(session.date, entry.fileTime(QFileDevice::FileModificationTime));
    }

    std::vector<SavedSession> sessions;
    sessions.reserve(byName.size());
    for (auto& [name, session] : byName) sessions.push_back(std::move(session));
    // Newest first; on equal dates the later name (its start time) first.
    std::stable_sort(sessions.begin(), sessions.end(), [](const SavedSession& a, const SavedSession& b) {
        const qint64 ka = sortKey(a.date), kb = sortKey(b.date);
        if (ka != kb) return ka > kb;
        return a.id > b.id;
    });
    return sessions;
}

QString SavedSessionStore::sessionTitle(const SavedSession& session) const {
    return quelm::sessionTitle(session.id, languages_);
}

void SavedSessionStore::openTranscript(const SavedSession& session) const {
    if (session.txt && desktop_) desktop_->openFile(session.txt->toLocalFile());
}

void SavedSessionStore::reveal(const SavedSession& session) const {
    QStringList paths;
    if (session.txt) paths << session.txt->toLocalFile();
    if (session.caf) paths << session.caf->toLocalFile();
    if (!paths.isEmpty() && desktop_) desktop_->reveal(paths);
}

void SavedSessionStore::revealFile(const QString& path) const {
    if (desktop_) desktop_->reveal({path});
}

bool SavedSessionStore::trash(const SavedSession& session) const {
    if (!desktop_) return false;
    bool moved = true;
    if (session.txt) moved = desktop_->moveToTrash(session.txt->toLocalFile()) && moved;
    if (session.caf) moved = desktop_->moveToTrash(session.caf->toLocalFile()) && moved;
    // What was made from the session goes with it: left behind, it would sit in the
    // folder unseen, since the browser lists transcripts and recordings only.
    for (const QString& suffix : {SessionTimes::kSuffix, SubtitleExport::kSrtSuffix, SubtitleExport::kVttSuffix}) {
        const QString path = derivedPath(session, suffix);
        if (!path.isEmpty() && QFileInfo::exists(path)) moved = desktop_->moveToTrash(path) && moved;
    }
    return moved;
}

bool SavedSessionStore::hasTimes(const SavedSession& session) const {
    const QString path = derivedPath(session, SessionTimes::kSuffix);
    return !path.isEmpty() && QFileInfo(path).isFile();
}

std::optional<QString> SavedSessionStore::exportSubtitles(const SavedSession& session, SubtitleExport::Format format) const {
    const QString timesPath = derivedPath(session, SessionTimes::kSuffix);
    if (timesPath.isEmpty()) return std::nullopt;
    const auto lines = SessionTimes::read(timesPath);
    if (!lines) return std::nullopt;
    const QString path = derivedPath(session, SubtitleExport::suffix(format));
    const QByteArray bytes = SubtitleExport::text(format, *lines).toUtf8();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return std::nullopt;
    if (!file.commit()) return std::nullopt;
    return path;
}

QString SavedSessionStore::derivedPath(const SavedSession& session, const QString& suffix) {
    const std::optional<QUrl>& any = session.txt ? session.txt : session.caf;
    if (!any) return {};
    return QFileInfo(any->toLocalFile()).dir().filePath(session.id + suffix);
}

}  // namespace quelm
