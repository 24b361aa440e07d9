#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace quelm {

class SecretStore;

// The API keys of the user's own servers: kept in the desktop's keyring (never
// in the settings file), held in memory while the program runs. A key given
// through the environment is used for this run only and never stored.
class ServiceKeys {
public:
    enum class Which { transcription, translation };

    // Null stores keep keys in memory only (no keyring, or tests).
    ServiceKeys(std::unique_ptr<SecretStore> transcription, std::unique_ptr<SecretStore> translation);
    ~ServiceKeys();
    // The program's keyring items.
    static std::unique_ptr<ServiceKeys> inKeyring();

    // Reads both keys from the keyring. Blocks (a keyring may ask to be unlocked):
    // call it off the main thread or where waiting is fine.
    void load();
    // Keeps a key (empty: forget it); false when the keyring could not store it,
    // in which case it is still used until the program ends.
    bool store(Which which, const std::string& key);
    // Uses a key for this run without storing it.
    void useForThisRun(Which which, const std::string& key);

    std::optional<std::string> key(Which which) const;
    std::function<std::optional<std::string>()> provider(Which which) const;

private:
    SecretStore* storeFor(Which which) const;

    std::unique_ptr<SecretStore> transcriptionStore_;
    std::unique_ptr<SecretStore> translationStore_;
    mutable std::mutex mutex_;
    std::optional<std::string> transcription_;
    std::optional<std::string> translation_;
};

}  // namespace quelm
