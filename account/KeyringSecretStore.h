#pragma once

#include "SecretStore.h"

#include <string>

namespace quelm {

// The session as one item of the desktop's Secret Service keyring (GNOME Keyring,
// KWallet's Secret Service, KeePassXC …), keyed by the backend project it belongs to.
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
