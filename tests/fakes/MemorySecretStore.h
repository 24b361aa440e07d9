#pragma once

#include "account/SecretStore.h"

#include <mutex>
#include <optional>
#include <string>

namespace quelm {

// Keeps the stored secret text in memory, and counts writes so a test can tell what
// was persisted when.
class MemorySecretStore final : public SecretStore {
public:
    explicit MemorySecretStore(std::optional<std::string> text = std::nullopt) : text_(std::move(text)) {}

    std::optional<std::string> load() override {
        std::lock_guard g(mutex_);
        return text_;
    }
    bool save(const std::string& text) override {
        std::lock_guard g(mutex_);
        text_ = text;
        ++writes_;
        return true;
    }
    void remove() override {
        std::lock_guard g(mutex_);
        text_.reset();
        ++writes_;
    }

    std::optional<std::string> text() const {
        std::lock_guard g(mutex_);
        return text_;
    }
    int writes() const {
        std::lock_guard g(mutex_);
        return writes_;
    }

private:
    mutable std::mutex mutex_;
    std::optional<std::string> text_;
    int writes_ = 0;
};

}  // namespace quelm
