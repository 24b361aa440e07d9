#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace quelm {

// The desktop app's own texts, exactly as shown, and the choice between them by
// state. Views read them through the QML singleton `Texts`.
class UiTexts : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Texts)
    QML_SINGLETON

    Q_PROPERTY(QString appTitle READ appTitle CONSTANT)
    Q_PROPERTY(QString autoDetect READ autoDetect CONSTANT)
    Q_PROPERTY(QString swapHelp READ swapHelp CONSTANT)
    Q_PROPERTY(QString sessionsHelp READ sessionsHelp CONSTANT)
    Q_PROPERTY(QString listenThrough READ listenThrough CONSTANT)
    // Marks the user's own lines in a "Both" session.
    Q_PROPERTY(QString ownLabel READ ownLabel CONSTANT)
    Q_PROPERTY(QString previewToggle READ previewToggle CONSTANT)
    Q_PROPERTY(QString reportProblem READ reportProblem CONSTANT)
    Q_PROPERTY(QString signOut READ signOut CONSTANT)
    Q_PROPERTY(QString hintAfterIcon READ hintAfterIcon CONSTANT)
    Q_PROPERTY(QString download READ download CONSTANT)
    Q_PROPERTY(QString downloadHelp READ downloadHelp CONSTANT)
    Q_PROPERTY(QString whatsNew READ whatsNew CONSTANT)
    Q_PROPERTY(QString notNow READ notNow CONSTANT)
    Q_PROPERTY(QString tagline READ tagline CONSTANT)
    Q_PROPERTY(QString signInButton READ signInButton CONSTANT)

public:
    explicit UiTexts(QObject* parent = nullptr) : QObject(parent) {}

    static QString appTitle() { return QStringLiteral("Quelm"); }
    static QString autoDetect() { return QStringLiteral("Auto-detect"); }
    static QString swapHelp() { return QStringLiteral("Swap languages"); }
    static QString sessionsHelp() { return QStringLiteral("Saved sessions"); }
    static QString listenThrough() { return QStringLiteral("Listen through"); }
    static QString ownLabel() { return QStringLiteral("You"); }
    static QString previewToggle() { return QStringLiteral("Live translation preview"); }
    static QString reportProblem() { return QStringLiteral("Report a problem…"); }
    static QString signOut() { return QStringLiteral("Sign out"); }
    static QString hintAfterIcon() { return QStringLiteral("at the top."); }
    static QString download() { return QStringLiteral("Download →"); }
    static QString downloadHelp() {
        return QStringLiteral(
            "Downloads the new version. Install it over the old one — your sign-in, sessions and settings stay.");
    }
    static QString whatsNew() { return QStringLiteral("What's new"); }
    static QString notNow() { return QStringLiteral("Not now"); }
    static QString tagline() { return QStringLiteral("Hold your phone up.\nUnderstand the room."); }
    static QString signInButton() { return QStringLiteral("Sign in with Apple"); }
    static QString signInFailedPrefix() { return QStringLiteral("Sign-in failed: "); }

    // `input` is the model's "system" or "mic".
    Q_INVOKABLE static QString inputName(const QString& input);
    Q_INVOKABLE static QString inputIcon(const QString& input);
    // A longer description of an input, for its help text; empty when the name says it all.
    Q_INVOKABLE static QString inputDetail(const QString& input);
    // `label` names a chosen output, microphone or application; empty for the two defaults.
    Q_INVOKABLE static QString inputHelp(bool running, const QString& input, const QString& label = {});
    Q_INVOKABLE static QString pinHelp(bool pinned);
    Q_INVOKABLE static QString pinIcon(bool pinned);
    Q_INVOKABLE static QString emptyTitle(const QString& input);
    Q_INVOKABLE static QString emptyBody(const QString& input);
    // The hint reads: hintBeforeIcon, the icon hintIcon, hintAfterIcon.
    Q_INVOKABLE static QString hintBeforeIcon(const QString& input);
    Q_INVOKABLE static QString hintIcon(const QString& input);
    Q_INVOKABLE static QString startLabel(bool running, bool finishing);
    Q_INVOKABLE static QString updateTitle(const QString& version, qlonglong build);
};

}  // namespace quelm
