#pragma once

namespace quelm {

// The events of the authentication-state stream, in the backend's own terms.
enum class AuthEvent {
    initialSession,
    passwordRecovery,
    signedIn,
    signedOut,
    tokenRefreshed,
    userUpdated,
    userDeleted,
    mfaChallengeVerified,
};

}  // namespace quelm
