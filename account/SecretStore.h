#pragma once

#include <optional>
#include <string>

namespace quelm {

// Keeps one secret text across launches: the sign-in session, or a key of the user's own
// service. Calls may block (a keyring can ask the
// user to unlock it), so callers run them off the main thread, one at a time.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    // The stored text, or nothing when none is stored or it can't be read.
    virtual std::optional<std::string> load() = 0;
    virtual bool save(const std::string& text) = 0;
    virtual void remove() = 0;
};

}  // namespace quelm
