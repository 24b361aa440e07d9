/*
 * Gives every block of a QML text edit's document the same extra line distance, merging it over a
 * whole-document selection only when some block lacks exactly that spacing.
 */
#include "ui/TextSpacing.h"

#include <QQuickTextDocument>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

namespace quelm {

void TextSpacing::setLineSpacing(QQuickTextDocument* document, qreal points) {
    if (!document || !document->textDocument()) return;
    QTextDocument* doc = document->textDocument();
    // Changing the format changes the text edit's text too; leave a spaced text alone.
    bool spaced = true;
    // Example: with points 4, a document whose blocks all carry LineDistanceHeight 4 returns
    // early; a single block at another height or type makes the merge run.
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat f = block.blockFormat();
        if (f.lineHeightType() != QTextBlockFormat::LineDistanceHeight || f.lineHeight() != points) {
            spaced = false;
            break;
        }
    }
    if (spaced) return;
    QTextCursor cursor(doc);
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setLineHeight(points, QTextBlockFormat::LineDistanceHeight);
    // Merging changes only the line height and its type; each block's other format properties stay
    // as they were.
    cursor.mergeBlockFormat(format);
}

}  // namespace quelm
