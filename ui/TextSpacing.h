#pragma once

#include <QObject>
#include <QQuickTextDocument>
#include <QtQml/qqmlregistration.h>

namespace quelm {

// Extra space between the lines of a text edit, which QML's TextEdit cannot set itself.
class TextSpacing : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit TextSpacing(QObject* parent = nullptr) : QObject(parent) {}
    // Adds `points` of space below every line of the document.
    Q_INVOKABLE static void setLineSpacing(QQuickTextDocument* document, qreal points);
};

}  // namespace quelm
