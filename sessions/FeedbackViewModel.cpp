/*
 * Backs the feedback sheet. appear() loads the saved sessions into the picker labels and sets the
 * preselected attachment. The note and picker setters keep sendEnabled current. send() passes the
 * note and the attached session's audio and transcript paths to SessionServices, and the state
 * moves from sending to sent or failed; a success schedules closeRequested after
 * kCloseAfterSeconds. mailUrl builds a mailto message to the support address as the alternative.
 * Every setter emits only on a real change, and the derived sendEnabled and opacity signals are
 * re-emitted through updateSendEnabled and setState.
 */
#include "sessions/FeedbackViewModel.h"

#include "sessions/SessionServices.h"
#include "sessions/SessionTexts.h"

namespace quelm {

namespace {

QString orQuestionMark(const std::optional<QString>& value) {
    // An absent or empty value shows as "?".
    return value && !value->isEmpty() ? *value : QStringLiteral("?");
}

}  // namespace

FeedbackViewModel::FeedbackViewModel(QObject* parent) : QObject(parent), choices_{SessionTexts::none} {}

FeedbackViewModel::~FeedbackViewModel() = default;

void FeedbackViewModel::setServices(SessionServices* services) {
    if (services_ == services) return;
    services_ = services;
    emit servicesChanged();
}

void FeedbackViewModel::setPreselectedId(const QString& id) {
    if (preselectedId_ == id) return;
    preselectedId_ = id;
    emit preselectedIdChanged();
}

void FeedbackViewModel::setNote(const QString& note) {
    if (note_ == note) return;
    note_ = note;
    emit noteChanged();
    updateSendEnabled();
}

// Index 0 is "None", so session i maps to i + 1. An attachment no longer among the sessions also
// reads as 0.
int FeedbackViewModel::attachedIndex() const {
    if (!attached_) return 0;
    for (std::size_t i = 0; i < sessions_.size(); ++i)
        if (sessions_[i] == *attached_) return static_cast<int>(i) + 1;
    return 0;
}

void FeedbackViewModel::setAttachedIndex(int index) {
    std::optional<SavedSession> chosen;
    // Zero, negative or out-of-range indexes select no session.
    if (index > 0 && static_cast<std::size_t>(index) <= sessions_.size())
        chosen = sessions_[static_cast<std::size_t>(index) - 1];
    const bool same = chosen.has_value() == attached_.has_value() && (!chosen || *chosen == *attached_);
    if (same) return;
    attached_ = std::move(chosen);
    emit attachedChanged();
    updateSendEnabled();
}

QString FeedbackViewModel::sendLabel() const {
    switch (state_) {
    case SendState::idle:
        return SessionTexts::send;
    case SendState::sending:
        return SessionTexts::sending;
    case SendState::sent:
        return SessionTexts::sent;
    case SendState::failed:
        return SessionTexts::failed;
    }
    return {};
}

bool FeedbackViewModel::sendEnabled() const {
    if (state_ == SendState::sending || state_ == SendState::sent) return false;
    return !note_.isEmpty() || attached_.has_value();
}

double FeedbackViewModel::sendOpacity() const {
    if (state_ == SendState::sending) return 0.6;
    // A sent button stays at full opacity although it is disabled.
    return sendEnabled() || state_ == SendState::sent ? 1.0 : 0.45;
}

QString FeedbackViewModel::mailText() const {
    return SessionTexts::preferEmail + (services_ ? services_->supportAddress() : QString());
}

void FeedbackViewModel::appear() {
    // Without services the list is empty, so the loop below never touches services_.
    sessions_ = services_ ? services_->store().listSessions() : std::vector<SavedSession>{};
    QStringList choices{SessionTexts::none};
    for (const SavedSession& session : sessions_)
        choices << services_->store().sessionTitle(session) + QStringLiteral(" · ") +
                       services_->dateText(session.date);
    choices_ = choices;
    emit choicesChanged();

    attached_.reset();
    if (!preselectedId_.isEmpty())
        for (const SavedSession& session : sessions_)
            if (session.id == preselectedId_) attached_ = session;
    // Emitted even when unchanged, because the choices were just rebuilt.
    emit attachedChanged();
    updateSendEnabled();
}

void FeedbackViewModel::send() {
    if (!sendEnabled() || !services_) return;
    setState(SendState::sending);
    std::optional<QString> audio, transcript;
    if (attached_ && attached_->caf) audio = attached_->caf->toLocalFile();
    if (attached_ && attached_->txt) transcript = attached_->txt->toLocalFile();
    services_->sendReport(note_, std::move(audio), std::move(transcript),
                          [this, alive = std::weak_ptr<int>(alive_)](bool ok) {
                              // The lambda captures this; an expired token means the model is gone
                              // and the result is dropped.
                              if (alive.expired()) return;
                              finished(ok);
                          });
}

void FeedbackViewModel::finished(bool ok) {
    if (!ok) {
        setState(SendState::failed);
        return;
    }
    setState(SendState::sent);
    // Kept in closeTimer_, the handle to this delayed close.
    if (services_) closeTimer_ = services_->scheduler().after(kCloseAfterSeconds, [this] { emit closeRequested(); });
}

QString FeedbackViewModel::mailBody() const {
    const SessionServices::Config* config = services_ ? &services_->config() : nullptr;
    return QStringLiteral("\n\n\u2014\nQuelm ") + orQuestionMark(config ? config->version : std::nullopt) +
           QStringLiteral(" (") + orQuestionMark(config ? config->build : std::nullopt) + QStringLiteral(") · ") +
           (config ? config->systemDescription : QString());
}

QUrl FeedbackViewModel::mailUrl() const {
    if (!services_ || services_->supportAddress().isEmpty()) return {};
    // Mail programs read a mailto: body's line breaks as CRLF (RFC 6068).
    QString body = mailBody();
    body.replace(u'\n', QStringLiteral("\r\n"));
    // The "@" and "+" characters of the address stay unescaped; the subject and body are fully
    // percent-encoded.
    const QByteArray text = "mailto:" + QUrl::toPercentEncoding(services_->supportAddress(), "@+") +
                            "?subject=" + QUrl::toPercentEncoding(SessionTexts::mailSubject) +
                            "&body=" + QUrl::toPercentEncoding(body);
    const QUrl url = QUrl::fromEncoded(text, QUrl::StrictMode);
    // An URL that fails strict parsing becomes empty, and openMail then does nothing.
    return url.isValid() ? url : QUrl();
}

void FeedbackViewModel::openMail() {
    const QUrl url = mailUrl();
    if (!url.isEmpty()) services_->openUrl(url);
}

void FeedbackViewModel::setState(SendState state) {
    if (state_ == state) return;
    state_ = state;
    emit stateChanged();
    // The opacity depends on the state directly, so it is signalled even when sendEnabled stays
    // the same.
    emit sendOpacityChanged();
    updateSendEnabled();
}

void FeedbackViewModel::updateSendEnabled() {
    const bool enabled = sendEnabled();
    if (enabled == sendEnabled_) return;
    sendEnabled_ = enabled;
    emit sendEnabledChanged();
    emit sendOpacityChanged();
}

}  // namespace quelm
