/*
 * Builds the ModelEnvironment the program runs with. It borrows the scheduler and HTTP client,
 * creates the system-audio and microphone taps and the input catalog, and shares one AAC encoder.
 * Token reads and refreshes go through the account.
 */
#include "app/DefaultEnvironment.h"

#include "account/Account.h"
#include "audio/MicTap.h"
#include "audio/PulseInputCatalog.h"
#include "audio/SystemAudioTap.h"
#include "engine/FfmpegAacEncoder.h"

namespace quelm {

ModelEnvironment makeDefaultEnvironment(Scheduler& scheduler, HttpClient& http, Account& account) {
    ModelEnvironment env;
    env.scheduler = &scheduler;
    env.http = &http;
    env.systemTap = std::make_unique<SystemAudioTap>();
    env.micTap = std::make_unique<MicTap>();
    env.catalog = std::make_unique<PulseInputCatalog>();
    // Both lambdas keep pointers into `account`, so the account must outlive the environment.
    env.token = [tokens = &account.tokenBox()] { return tokens->value(); };
    env.refreshToken = [account = &account](std::function<void()> done) { account->refreshToken(std::move(done)); };
    env.encoder = std::make_shared<FfmpegAacEncoder>();
    return env;
}

}  // namespace quelm
