#pragma once

#include <string>
#include <utility>

namespace quelm {

// A failure of an account operation, carried as a value. `message` is the readable
// description; when a service answered, it is taken from the service's error body.
struct AccountError {
    enum class Kind {
        network,                 // no answer arrived (offline, refused, transport time-out)
        service,                 // the service answered with an error
        badResponse,             // the service answered something that can't be read
        sessionMissing,          // there is no session to use
        authenticationRequired,  // the operation needs a signed-in user
        cancelled,               // superseded or abandoned
        timedOut,                // the browser never came back
        browser,                 // the browser couldn't be opened
        file,                    // a local file couldn't be read
        exportFailed,            // the recording couldn't be compressed
    };

    Kind kind = Kind::service;
    // The service's status: the HTTP status, or for storage the real status its body names.
    int status = 0;
    // The service's error code when it gave one ("refresh_token_not_found", "42501").
    std::string code;
    std::string message;

    const std::string& description() const { return message; }

    static AccountError make(Kind kind, std::string message, int status = 0, std::string code = {}) {
        AccountError e;
        e.kind = kind;
        e.status = status;
        e.code = std::move(code);
        e.message = std::move(message);
        return e;
    }
};

}  // namespace quelm
