#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace quelm {

// The access token of the current session, shared with the engine's request threads.
// Every access holds the lock for one copy and nothing else.
class TokenBox {
public:
    // The program's one box, created on first use.
    static TokenBox& shared();

    void set(std::optional<std::string> value);
    // The token provider: a copy of the cached token, or nothing. Any thread.
    std::optional<std::string> value() const;

private:
    mutable std::mutex lock_;
    std::optional<std::string> value_;
};

}  // namespace quelm
