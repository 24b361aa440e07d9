#include "sessions/SessionTitle.h"

#include <QRegularExpression>
#include <QStringList>

namespace quelm {

namespace {

const QString kArrow = QStringLiteral(" → ");

bool known(const QString& code, const LanguageNames& languages) {
    return code == QLatin1String("auto") || (languages.isCode && languages.isCode(code));
}

QString nameOf(const QString& code, const LanguageNames& languages) {
    return languages.name ? languages.name(code) : code.toUpper();
}

const QRegularExpression& namePattern() {
    static const QRegularExpression shape(
        QStringLiteral("^quelm-(.+?)-[0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9]{2}-[0-9]{2}(?![0-9])"));
    return shape;
}

}  // namespace

bool isBothSession(const QString& id) {
    const QRegularExpressionMatch match = namePattern().match(id);
    if (!match.hasMatch()) return false;
    const QStringView rest = QStringView(id).mid(match.capturedEnd());
    if (!rest.startsWith(bothSessionMark())) return false;
    const QStringView after = rest.mid(bothSessionMark().size());
    return after.isEmpty() || after.front() == u'-' || after.front() == u' ';
}

std::optional<std::pair<QString, QString>> sessionLanguages(const QString& id, const LanguageNames& languages) {
    // The start time has a fixed shape, so it is found first; what stays between
    // the prefix and it is "source-target". Text after it (a file manager's
    // " (copy)") does not change what the session is.
    const QRegularExpressionMatch match = namePattern().match(id);
    if (!match.hasMatch()) return std::nullopt;
    const QString middle = match.captured(1);

    // Every "-" is a possible boundary; the one leaving the most known codes wins.
    // With the program's own codes exactly one boundary leaves two; a code typed
    // into the settings by hand may leave one, or none when it is the only "-".
    std::optional<std::pair<QString, QString>> best;
    int bestScore = -1;
    bool tied = false;
    for (qsizetype i = middle.indexOf(u'-'); i >= 0; i = middle.indexOf(u'-', i + 1)) {
        const QString source = middle.left(i);
        const QString target = middle.mid(i + 1);
        if (source.isEmpty() || target.isEmpty()) continue;
        const int score = int(known(source, languages)) + int(known(target, languages));
        if (score > bestScore) {
            best = std::make_pair(source, target);
            bestScore = score;
            tied = false;
        } else if (score == bestScore) {
            tied = true;
        }
    }
    if (!best || tied) return std::nullopt;
    return best;
}

QString sessionTitle(const QString& id, const LanguageNames& languages) {
    if (const auto codes = sessionLanguages(id, languages))
        return nameOf(codes->first, languages) + kArrow + nameOf(codes->second, languages) +
               (isBothSession(id) ? QStringLiteral(" · Both") : QString());
    const QStringList pieces = id.split(u'-', Qt::SkipEmptyParts);
    if (pieces.size() < 3) return id;
    return nameOf(pieces[1], languages) + kArrow + nameOf(pieces[2], languages);
}

}  // namespace quelm
