#pragma once

#include <QString>

namespace quelm {

// The texts of the sessions sheet and the report sheet, each written once.
namespace SessionTexts {

// Sessions sheet
inline const QString sessionsTitle = QStringLiteral("Sessions");
inline const QString done = QStringLiteral("Done");
inline const QString empty = QStringLiteral("No saved sessions yet.");
inline const QString emptyDetail = QStringLiteral("Recordings and transcripts land here each time you press Stop.");
inline const QString playRecording = QStringLiteral("Play recording");
inline const QString pause = QStringLiteral("Pause");
inline const QString openTranscript = QStringLiteral("Open transcript");
inline const QString noTranscript = QStringLiteral("No transcript for this session");
inline const QString noTranscriptSuffix = QStringLiteral(" · no transcript");
inline const QString showInFileManager = QStringLiteral("Show in file manager");
inline const QString reportSession = QStringLiteral("Report a problem with this session");
inline const QString moveToTrash = QStringLiteral("Move to Trash");
inline const QString exportSubtitles = QStringLiteral("Export subtitles");
inline const QString noSubtitleTiming = QStringLiteral("No subtitle timing was saved with this session");
inline const QString exportSrt = QStringLiteral("SubRip subtitles (.srt)");
inline const QString exportVtt = QStringLiteral("WebVTT subtitles (.vtt)");
inline const QString exportFailed = QStringLiteral("Couldn't write the subtitles beside the session's files.");
inline const QString trashFailed = QStringLiteral("Couldn't move every file of the session to the Trash.");

// Report sheet
inline const QString reportTitle = QStringLiteral("Report a problem");
inline const QString close = QStringLiteral("Close");
inline const QString notePrompt = QStringLiteral("What happened, or what should be better?");
inline const QString attachSession = QStringLiteral("Attach a session");
inline const QString none = QStringLiteral("None");
inline const QString attachNotice =
    QStringLiteral("Attaching sends that session's recording and transcript to the Quelm team.");
inline const QString send = QStringLiteral("Send");
inline const QString sending = QStringLiteral("Sending…");
inline const QString sent = QStringLiteral("Sent — thank you!");
inline const QString failed = QStringLiteral("Failed — click to retry");
inline const QString preferEmail = QStringLiteral("Prefer email? ");
inline const QString mailSubject = QStringLiteral("Quelm for Linux feedback");

}  // namespace SessionTexts

}  // namespace quelm
