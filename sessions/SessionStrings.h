#pragma once

#include "sessions/SessionTexts.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace quelm {

// The sheets' fixed texts for QML (from SessionTexts, so each is written once).
class SessionStrings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString sessionsTitle MEMBER sessionsTitle_ CONSTANT)
    Q_PROPERTY(QString done MEMBER done_ CONSTANT)
    Q_PROPERTY(QString empty MEMBER empty_ CONSTANT)
    Q_PROPERTY(QString emptyDetail MEMBER emptyDetail_ CONSTANT)
    Q_PROPERTY(QString showInFileManager MEMBER showInFileManager_ CONSTANT)
    Q_PROPERTY(QString reportSession MEMBER reportSession_ CONSTANT)
    Q_PROPERTY(QString moveToTrash MEMBER moveToTrash_ CONSTANT)
    Q_PROPERTY(QString exportSrt MEMBER exportSrt_ CONSTANT)
    Q_PROPERTY(QString exportVtt MEMBER exportVtt_ CONSTANT)
    Q_PROPERTY(QString reportTitle MEMBER reportTitle_ CONSTANT)
    Q_PROPERTY(QString close MEMBER close_ CONSTANT)
    Q_PROPERTY(QString notePrompt MEMBER notePrompt_ CONSTANT)
    Q_PROPERTY(QString attachSession MEMBER attachSession_ CONSTANT)
    Q_PROPERTY(QString attachNotice MEMBER attachNotice_ CONSTANT)

public:
    explicit SessionStrings(QObject* parent = nullptr) : QObject(parent) {}

private:
    QString sessionsTitle_ = SessionTexts::sessionsTitle;
    QString done_ = SessionTexts::done;
    QString empty_ = SessionTexts::empty;
    QString emptyDetail_ = SessionTexts::emptyDetail;
    QString showInFileManager_ = SessionTexts::showInFileManager;
    QString reportSession_ = SessionTexts::reportSession;
    QString moveToTrash_ = SessionTexts::moveToTrash;
    QString exportSrt_ = SessionTexts::exportSrt;
    QString exportVtt_ = SessionTexts::exportVtt;
    QString reportTitle_ = SessionTexts::reportTitle;
    QString close_ = SessionTexts::close;
    QString notePrompt_ = SessionTexts::notePrompt;
    QString attachSession_ = SessionTexts::attachSession;
    QString attachNotice_ = SessionTexts::attachNotice;
};

}  // namespace quelm
