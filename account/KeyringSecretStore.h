#pragma once

#include "account/SecretStore.h"

#include <string>

namespace quelm {

// The secret text (the sign-in session, a service key) as one item of the desktop's
// Secret Service keyring (GNOME Keyring, KWallet's Secret Service, KeePassXC …), keyed by
// the backend project (or the key) it belongs to.
class KeyringSecretStore final : public SecretStore {
public:
    explicit KeyringSecretStore(std::string project);

    std::optional<std::string> load() override;
    bool save(const std::string& text) override;
    void remove() override;

    // True when a Secret Service answers on the session bus. Blocks while it asks.
    static bool available();

private:
    std::string project_;
};

}  // namespace quelm
