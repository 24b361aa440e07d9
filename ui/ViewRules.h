#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace quelm {

// What the caption view shows for a given model state. Views read them through
// the QML singleton `Rules`.
class ViewRules : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Rules)
    QML_SINGLETON

public:
    // The forms of the slot below the last caption line.
    enum PreviewForm {
        NoPreview,
        HeardPlaceholder,    // an utterance is being heard: a short placeholder
        PreviewText,         // the unsettled text and, when allowed, its translation
        WorkingPlaceholder,  // a translation is awaited: a long placeholder
    };
    Q_ENUM(PreviewForm)

    // The engine's sign that an utterance is being heard.
    static QString heardMark() { return QStringLiteral("…"); }
    static constexpr int heardPlaceholderWidth = 120;
    static constexpr int workingPlaceholderWidth = 200;

    explicit ViewRules(QObject* parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE static int previewForm(const QString& interim, bool working);
    Q_INVOKABLE static int placeholderWidth(int form);
    // Only before anything of a session has arrived.
    Q_INVOKABLE static bool showsEmptyState(int lineCount, const QString& interim, bool working);
    // `speaker` is the line's speaker number, or undefined/null when it has none.
    Q_INVOKABLE static bool showsSpeakerDot(bool multiSpeaker, const QVariant& speaker);
    // Index into the four speaker colours; speakers 1 and 5 share one.
    Q_INVOKABLE static int speakerColorIndex(const QVariant& speaker);
};

}  // namespace quelm
