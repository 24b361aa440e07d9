#pragma once

#include <QLoggingCategory>

// The account's diagnostics (sign-in steps, the authentication-state stream, token
// refresh), off unless asked for with QT_LOGGING_RULES="quelm.account=true". They name
// events and outcomes, never a token, a code or a callback URL.
Q_DECLARE_LOGGING_CATEGORY(lcAccount)
