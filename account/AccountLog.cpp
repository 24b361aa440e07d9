/*
 * Defines the account's logging category, with messages below warnings off by default.
 */
#include "account/AccountLog.h"

Q_LOGGING_CATEGORY(lcAccount, "quelm.account", QtWarningMsg)
