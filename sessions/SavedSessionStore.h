#pragma once

#include "sessions/DesktopActions.h"
#include "sessions/LanguageNames.h"
#include "sessions/SavedSession.h"
#include "sessions/SubtitleExport.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace quelm {

// The saved sessions in the sessions folder: each transcript paired with its
// recording under their shared base name, newest first, with their titles and
// the three file actions. Keeps no state: every listing reads the folder again.
// Main thread; nothing here reports an error.
class SavedSessionStore {
public:
    SavedSessionStore(QString folder, LanguageNames languages, std::shared_ptr<DesktopActions> desktop);

    const QString& folder() const { return folder_; }
    const LanguageNames& languages() const { return languages_; }

    // Creates the folder when missing, then pairs every "*.txt" and "*.caf" entry
    // (exact, case-sensitive extensions) by name; sorted by date, newest first.
    // Empty when the folder cannot be listed.
    std::vector<SavedSession> listSessions() const;
    QString sessionTitle(const SavedSession& session) const;

    // Opens the transcript with the default application; nothing without one.
    void openTranscript(const SavedSession& session) const;
    // Shows the session's files in the file manager, transcript first.
    void reveal(const SavedSession& session) const;
    // Shows one file (an export) selected in the file manager.
    void revealFile(const QString& path) const;
    // Moves the transcript, then the recording, then the files derived from them
    // (timing, exported subtitles) to the Trash; a file that will not move stays.
    // Whether every file moved.
    bool trash(const SavedSession& session) const;

    // Whether the session's timing file is there, which subtitles are made from.
    bool hasTimes(const SavedSession& session) const;
    // Writes the session's lines as subtitles beside its files (base name + ".srt"
    // or ".vtt", replacing an earlier export) and returns the file's path; nothing
    // when there is no usable timing file or the file cannot be written.
    std::optional<QString> exportSubtitles(const SavedSession& session, SubtitleExport::Format format) const;

    // Where a file derived from the session lives: its base name plus `suffix`
    // (".srt", ".times.json"), beside its transcript or recording.
    static QString derivedPath(const SavedSession& session, const QString& suffix);

private:
    QString folder_;
    LanguageNames languages_;
    std::shared_ptr<DesktopActions> desktop_;
};

}  // namespace quelm
