#pragma once

#include "account/SecretStore.h"

#include <filesystem>
#include <memory>
#include <string>

namespace quelm {

// The program's session store: the Secret Service keyring when one answers, otherwise a
// 0600 file. Chosen on first use (on the caller's worker thread, since asking the bus
// blocks). A session left in the file from a time without a keyring moves into the keyring.
class KeyringOrFileSecretStore final : public SecretStore {
public:
    KeyringOrFileSecretStore(std::string project, std::filesystem::path file);

    std::optional<std::string> load() override;
    bool save(const std::string& text) override;
    void remove() override;

private:
    void choose();

    std::string project_;
    std::unique_ptr<SecretStore> file_;
    std::unique_ptr<SecretStore> keyring_;
    bool chosen_ = false;
};

}  // namespace quelm
