/*
 * Stores session text in the Secret Service store when it is available, else in the file, and
 * migrates a file copy into the keyring when a load finds the keyring empty.
 */
#include "account/KeyringOrFileSessionStore.h"

#include "account/FileSessionStore.h"
#include "account/SecretServiceSessionStore.h"

namespace quelm {

KeyringOrFileSessionStore::KeyringOrFileSessionStore(std::string project, std::filesystem::path file)
    : project_(std::move(project)), file_(std::make_unique<FileSessionStore>(std::move(file))) {}

void KeyringOrFileSessionStore::choose() {
    if (chosen_) return;
    chosen_ = true;
    if (SecretServiceSessionStore::available()) keyring_ = std::make_unique<SecretServiceSessionStore>(project_);
}

std::optional<std::string> KeyringOrFileSessionStore::load() {
    choose();
    // With a keyring its value wins; the file is read only when the keyring has nothing, and is
    // deleted once its text is saved into the keyring.
    if (!keyring_) return file_->load();
    if (auto text = keyring_->load()) return text;
    auto left = file_->load();
    if (left && keyring_->save(*left)) file_->remove();
    return left;
}

bool KeyringOrFileSessionStore::save(const std::string& text) {
    choose();
    if (keyring_ && keyring_->save(text)) {
        file_->remove();
        return true;
    }
    // A locked keyring whose unlock prompt was dismissed: keep the session rather than lose it.
    return file_->save(text);
}

void KeyringOrFileSessionStore::remove() {
    choose();
    if (keyring_) keyring_->remove();
    file_->remove();
}

}  // namespace quelm
