#pragma once

#include "account/SecretStore.h"

#include <filesystem>

namespace quelm {

// The secret text (the sign-in session) in one file readable only by its owner (mode 0600, in a 0700 folder),
// replaced atomically on every save so a crash never leaves half a session behind.
class FileSecretStore final : public SecretStore {
public:
    explicit FileSecretStore(std::filesystem::path file);

    std::optional<std::string> load() override;
    bool save(const std::string& text) override;
    void remove() override;

    const std::filesystem::path& file() const { return file_; }

    // $XDG_DATA_HOME/quelm/session.json, or ~/.local/share/quelm/session.json.
    static std::filesystem::path defaultFile();

private:
    std::filesystem::path file_;
};

}  // namespace quelm
