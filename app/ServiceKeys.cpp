/*
 * Keeps the two API keys of the user's own servers in memory behind a mutex, each backed by an
 * optional keyring item. load() fills a slot only when nothing was set meanwhile; store() puts the
 * key in memory first and then into its item, and key() and provider() read only the memory copy.
 */
#include "app/ServiceKeys.h"

#include "account/KeyringSecretStore.h"
#include "account/SecretStore.h"

namespace quelm {

ServiceKeys::ServiceKeys(std::unique_ptr<SecretStore> transcription, std::unique_ptr<SecretStore> translation)
    : transcriptionStore_(std::move(transcription)), translationStore_(std::move(translation)) {}

ServiceKeys::~ServiceKeys() = default;

std::unique_ptr<ServiceKeys> ServiceKeys::inKeyring() {
    return std::make_unique<ServiceKeys>(std::make_unique<KeyringSecretStore>("own-service/transcription"),
                                         std::make_unique<KeyringSecretStore>("own-service/translation"));
}

SecretStore* ServiceKeys::storeFor(Which which) const {
    return which == Which::transcription ? transcriptionStore_.get() : translationStore_.get();
}

void ServiceKeys::load() {
    // Reads the stores before taking the lock, so a slow or blocking keyring never keeps other
    // threads waiting in key().
    std::optional<std::string> t = transcriptionStore_ ? transcriptionStore_->load() : std::nullopt;
    std::optional<std::string> l = translationStore_ ? translationStore_->load() : std::nullopt;
    std::lock_guard guard(mutex_);
    // A key set while the keyring was being read is newer.
    if (!transcription_) transcription_ = std::move(t);
    if (!translation_) translation_ = std::move(l);
}

bool ServiceKeys::store(Which which, const std::string& key) {
    useForThisRun(which, key);
    SecretStore* store = storeFor(which);
    if (!store) return false;
    // An empty key removes the keyring item and reports success whatever remove() does.
    if (key.empty()) {
        store->remove();
        return true;
    }
    return store->save(key);
}

void ServiceKeys::useForThisRun(Which which, const std::string& key) {
    std::lock_guard guard(mutex_);
    auto& slot = which == Which::transcription ? transcription_ : translation_;
    slot = key.empty() ? std::nullopt : std::optional<std::string>(key);
}

std::optional<std::string> ServiceKeys::key(Which which) const {
    std::lock_guard guard(mutex_);
    return which == Which::transcription ? transcription_ : translation_;
}

std::function<std::optional<std::string>()> ServiceKeys::provider(Which which) const {
    // The callable captures this, so it must not outlive the ServiceKeys.
    return [this, which] { return key(which); };
}

}  // namespace quelm
