/*
 * Sends session text to the keyring when one is available and to the file otherwise, moving an old
 * file copy into the keyring when a load finds the keyring empty.
 */
#include "account/KeyringOrFileSecretStore.h"

#include "account/FileSecretStore.h"
#include "account/KeyringSecretStore.h"

namespace quelm {

KeyringOrFileSecretStore::KeyringOrFileSecretStore(std::string project, std::filesystem::path file)
    : project_(std::move(project)), file_(std::make_unique<FileSecretStore>(std::move(file))) {}

void KeyringOrFileSecretStore::choose() {
    // The choice is made once per object; a keyring that appears later is not used.
    if (chosen_) return;
    chosen_ = true;
    if (KeyringSecretStore::available()) keyring_ = std::make_unique<KeyringSecretStore>(project_);
}

std::optional<std::string> KeyringOrFileSecretStore::load() {
    choose();
    if (!keyring_) return file_->load();
    if (auto text = keyring_->load()) return text;
    auto left = file_->load();
    if (left && keyring_->save(*left)) file_->remove();
    return left;
}

bool KeyringOrFileSecretStore::save(const std::string& text) {
    choose();
    // After a keyring save the file copy is deleted so no older tokens stay on disk.
    if (keyring_ && keyring_->save(text)) {
        file_->remove();
        return true;
    }
    // A locked keyring whose unlock prompt was dismissed: keep the session rather than lose it.
    return file_->save(text);
}

void KeyringOrFileSecretStore::remove() {
    choose();
    if (keyring_) keyring_->remove();
    file_->remove();
}

}  // namespace quelm
