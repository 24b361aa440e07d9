#pragma once

#include "account/AccountError.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace quelm {

class Account;

// The shared account as the views see it: its three-valued sign-in state and the two
// operations the window offers. A failed sign-in is reported as the text to show under
// the button, unless the user simply cancelled it.
class AccountBridge : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application owns the account.")
    // Undefined in QML until the first authentication event, then a bool.
    Q_PROPERTY(QVariant signedIn READ signedIn NOTIFY signedInChanged)

public:
    explicit AccountBridge(Account& account, QObject* parent = nullptr);
    ~AccountBridge() override;

    QVariant signedIn() const;

    // Starts a sign-in in the browser; a failure worth showing arrives as signInFailed.
    Q_INVOKABLE void signInWithAppleWeb();
    // Signs out; a failure is ignored and the window follows `signedIn`.
    Q_INVOKABLE void signOut();

    // The text shown for a failed sign-in, or nothing when the failure is a cancellation.
    static std::optional<QString> failureText(const AccountError& error);

signals:
    void signedInChanged();
    void signInFailed(const QString& text);

private:
    Account& account_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace quelm
