/*
 * Connects the shared Account to the QML views: it forwards the account's sign-in change as its
 * own signal and turns a failed browser sign-in into display text. alive_ ties callbacks to the
 * bridge's lifetime.
 */
#include "ui/AccountBridge.h"

#include "account/Account.h"
#include "ui/UiTexts.h"

namespace quelm {

AccountBridge::AccountBridge(Account& account, QObject* parent) : QObject(parent), account_(account) {
    connect(&account_, &Account::signedInChanged, this, &AccountBridge::signedInChanged);
}

AccountBridge::~AccountBridge() = default;

QVariant AccountBridge::signedIn() const { return account_.signedIn(); }

std::optional<QString> AccountBridge::failureText(const AccountError& error) {
    // Both the cancelled kind and any description containing "cancel", in any case, give nothing
    // to show.
    if (error.kind == AccountError::Kind::cancelled) return std::nullopt;
    const QString description = QString::fromStdString(error.description());
    // The user closing the sign-in is no failure to report.
    if (description.contains(QLatin1String("cancel"), Qt::CaseInsensitive)) return std::nullopt;
    return UiTexts::signInFailedPrefix() + description;
}

void AccountBridge::signInWithAppleWeb() {
    // The weak copy expires when the bridge is destroyed, so a late answer does nothing. A
    // success, with no error, also ends there.
    std::weak_ptr<int> alive = alive_;
    account_.signInWithAppleWeb([this, alive](std::optional<AccountError> error) {
        if (alive.expired() || !error) return;
        if (auto text = failureText(*error)) emit signInFailed(*text);
    });
}

void AccountBridge::signOut() { account_.signOut(); }

}  // namespace quelm
