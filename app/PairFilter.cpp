/*
 * Builds a comparison key for caption text and uses it to spot translations that merely repeat the
 * heard text: both sides are lower-cased, then stripped to letters, marks and digits, then
 * compared.
 */
#include "app/PairFilter.h"

#include <QChar>
#include <QList>

namespace quelm::PairFilter {

QString comparisonKey(const QString& text) {
    const QString lower = text.toLower();
    QString key;
    key.reserve(lower.size());
    // Walks code points rather than UTF-16 units, so a character outside the basic plane is judged
    // and kept whole.
    for (const uint u : lower.toUcs4()) {
        const char32_t c = u;
        switch (QChar::category(c)) {
            case QChar::Letter_Uppercase:
            case QChar::Letter_Lowercase:
            case QChar::Letter_Titlecase:
            case QChar::Letter_Modifier:
            case QChar::Letter_Other:
            case QChar::Mark_NonSpacing:
            case QChar::Mark_SpacingCombining:
            case QChar::Mark_Enclosing:
            case QChar::Number_DecimalDigit:
            case QChar::Number_Letter:
            case QChar::Number_Other:
                key += QString::fromUcs4(&c, 1);
                break;
            default:
                break;
        }
    }
    return key;
}

bool isEcho(const QString& src, const QString& dst) { return comparisonKey(src) == comparisonKey(dst); }

}  // namespace quelm::PairFilter
