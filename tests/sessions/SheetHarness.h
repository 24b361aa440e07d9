#pragma once

#include "sessions/SessionServices.h"

#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

namespace quelm {

class Account;
class BackendStandin;
class CurlHttpClient;
class ManualScheduler;
class QtScheduler;
class RecordingDesktopActions;
class TokenBox;

// What the sheets' QML tests reach through the context property "harness": a
// sessions folder to fill, the sheets' services (desktop actions that note what
// was asked, a virtual clock for the sheets' timers, opened URLs noted), and a
// real account signed in to the backend stand-in on 127.0.0.1 for sending.
class SheetHarness : public QObject {
    Q_OBJECT
    Q_PROPERTY(quelm::SessionServices* services READ services CONSTANT)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY signedInChanged)

public:
    SheetHarness();
    ~SheetHarness() override;

    SessionServices* services() const { return services_.get(); }
    bool signedIn() const;

    // Empties the sessions folder and forgets what was noted.
    Q_INVOKABLE void reset();
    // Lays a session into the folder: a real CAF recording and/or a transcript,
    // modified at `isoDate` (local time); with `timed`, its timing file too.
    Q_INVOKABLE void addSession(const QString& id, bool recording, bool transcript, const QString& isoDate,
                                bool timed = false);
    Q_INVOKABLE bool exists(const QString& fileName) const;
    Q_INVOKABLE QString folder() const;
    // "open <path>", "reveal <path>|<path>", "trash <path>", in order.
    Q_INVOKABLE QStringList desktopCalls() const;
    Q_INVOKABLE QStringList openedUrls() const;
    Q_INVOKABLE void advance(double seconds);

    // The backend stand-in: the next report row insert fails as the database would.
    Q_INVOKABLE void failNextReport();
    // The rows and stored objects the reports left.
    Q_INVOKABLE int reportCount() const;
    Q_INVOKABLE QString lastReportNote() const;
    Q_INVOKABLE bool lastReportHasAudio() const;
    Q_INVOKABLE bool lastReportHasTranscript() const;

signals:
    void signedInChanged();

private:
    void followSignIn(const QString& authorizeUrl);

    QTemporaryDir dir_;
    std::shared_ptr<RecordingDesktopActions> desktop_;
    std::unique_ptr<ManualScheduler> clock_;
    QList<QUrl> opened_;
    std::unique_ptr<BackendStandin> standin_;
    std::unique_ptr<QtScheduler> mainLoop_;
    std::unique_ptr<CurlHttpClient> http_;
    std::unique_ptr<TokenBox> tokens_;
    std::unique_ptr<Account> account_;
    std::unique_ptr<SessionServices> services_;
};

}  // namespace quelm
