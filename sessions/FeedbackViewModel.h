#pragma once

#include "engine/Scheduler.h"
#include "sessions/SavedSession.h"
#include "sessions/SessionServices.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <vector>

namespace quelm {

// The report sheet's state and actions: the note, the attached session chosen
// from the saved ones ("None" first), sending with its four states and the close
// 1.2 seconds after a success, and the mail message instead. Main thread.
class FeedbackViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quelm::SessionServices* services READ services WRITE setServices NOTIFY servicesChanged)
    // The id of the session to attach when the sheet opens; empty for none.
    Q_PROPERTY(QString preselectedId READ preselectedId WRITE setPreselectedId NOTIFY preselectedIdChanged)
    Q_PROPERTY(QString note READ note WRITE setNote NOTIFY noteChanged)
    // The picker: "None", then one label per saved session, newest first.
    Q_PROPERTY(QStringList choices READ choices NOTIFY choicesChanged)
    // 0 is "None"; n is the n-th saved session.
    Q_PROPERTY(int attachedIndex READ attachedIndex WRITE setAttachedIndex NOTIFY attachedChanged)
    Q_PROPERTY(SendState state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString sendLabel READ sendLabel NOTIFY stateChanged)
    // The success label leads with a checkmark symbol.
    Q_PROPERTY(bool sendShowsCheckmark READ sendShowsCheckmark NOTIFY stateChanged)
    Q_PROPERTY(bool sendEnabled READ sendEnabled NOTIFY sendEnabledChanged)
    Q_PROPERTY(double sendOpacity READ sendOpacity NOTIFY sendOpacityChanged)
    Q_PROPERTY(QString mailText READ mailText NOTIFY servicesChanged)

public:
    enum class SendState { idle, sending, sent, failed };
    Q_ENUM(SendState)

    static constexpr double kCloseAfterSeconds = 1.2;

    explicit FeedbackViewModel(QObject* parent = nullptr);
    ~FeedbackViewModel() override;

    SessionServices* services() const { return services_; }
    void setServices(SessionServices* services);
    QString preselectedId() const { return preselectedId_; }
    void setPreselectedId(const QString& id);
    QString note() const { return note_; }
    void setNote(const QString& note);
    QStringList choices() const { return choices_; }
    int attachedIndex() const;
    void setAttachedIndex(int index);
    const std::optional<SavedSession>& attached() const { return attached_; }
    SendState state() const { return state_; }
    QString sendLabel() const;
    bool sendShowsCheckmark() const { return state_ == SendState::sent; }
    bool sendEnabled() const;
    // 60 % while sending; a button disabled for want of a note or a session is
    // dimmed like any disabled control, the "Sent" label is not.
    double sendOpacity() const;
    QString mailText() const;

    // The sheet is shown: reads the saved sessions and attaches the preselection.
    Q_INVOKABLE void appear();
    Q_INVOKABLE void send();
    // Opens the mail program with a message to the support address; the sheet stays.
    Q_INVOKABLE void openMail();
    // The mailto: URL openMail() opens; empty when none can be formed.
    Q_INVOKABLE QUrl mailUrl() const;
    // The mail body: an empty line, a dash line, then the version, build and system.
    QString mailBody() const;

signals:
    void servicesChanged();
    void preselectedIdChanged();
    void noteChanged();
    void choicesChanged();
    void attachedChanged();
    void stateChanged();
    void sendEnabledChanged();
    void sendOpacityChanged();
    // The sheet should close (after a successful send).
    void closeRequested();

private:
    void setState(SendState state);
    void finished(bool ok);
    void updateSendEnabled();

    QPointer<SessionServices> services_;
    QString preselectedId_;
    QString note_;
    std::vector<SavedSession> sessions_;
    QStringList choices_;
    std::optional<SavedSession> attached_;
    SendState state_ = SendState::idle;
    bool sendEnabled_ = false;
    TimerHandle closeTimer_;
    // Completions of a send hold this weakly: a sheet closed meanwhile hears nothing.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace quelm
