#pragma once

#include "app/ModelEnvironment.h"

namespace quelm {

class Account;

// The model's environment as the program runs it: system audio and the
// microphone through the sound server, AAC request bodies, the account's cached
// token and its refresh, the application's settings and the Documents folder.
// The desktop app and the terminal session both start from it.
ModelEnvironment makeDefaultEnvironment(Scheduler& scheduler, HttpClient& http, Account& account);

}  // namespace quelm
