/*
 * Shared helpers for BackendClient tests: fixed project, key and user values, JSON bodies shaped
 * like the auth service's token and error answers and like the client's stored session, and
 * ClientRig. ClientRig builds a client whose clock is epoch plus the ManualScheduler's virtual
 * seconds, whose HTTP is a FakeHttpClient answered by hand, and whose store is in memory. Its
 * store runner calls each task at once, so saves are visible to storedSession as soon as the
 * client asks for them. Every auth event is appended to events for later assertions.
 */
#pragma once

#include "account/BackendClient.h"
#include "engine/ManualScheduler.h"
#include "tests/fakes/FakeHttpClient.h"
#include "tests/fakes/MemorySecretStore.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quelm::testkit {

// Wall-clock time at virtual time zero.
inline constexpr std::int64_t epoch = 1'700'000'000;
// These match the values ClientRig gives the client, so storedText's default project equals the
// client's own project.
inline const std::string projectUrl = "https://project-ref.supabase.co";
inline const std::string key = "sb_publishable_test_00000000000000000000000000";
inline const std::string userId = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";

// The auth service's token answer (PKCE exchange or refresh).
inline std::string tokenAnswer(const std::string& access, const std::string& refresh, std::int64_t expiresAt,
                               const std::string& user = userId) {
    // expires_in stays 3600 whatever expiresAt is, so a test controls expiry only through
    // expires_at.
    return nlohmann::json{{"access_token", access},
                          {"token_type", "bearer"},
                          {"expires_in", 3600},
                          {"expires_at", expiresAt},
                          {"refresh_token", refresh},
                          {"user", {{"id", user}, {"aud", "authenticated"}, {"email", "reporter@example.com"}}}}
        .dump();
}

// A stored session as the client writes it.
inline std::string storedText(const std::string& access, const std::string& refresh, std::int64_t expiresAt,
                              const std::string& project = projectUrl) {
    // The session is the tokenAnswer body parsed back into JSON, nested under "session" beside the
    // project URL it belongs to.
    return nlohmann::json{{"project", project}, {"session", nlohmann::json::parse(tokenAnswer(access, refresh, expiresAt))}}
        .dump();
}

// The auth service's error in its 2024-01-01 shape.
inline HttpResponse authError(int status, const std::string& code, const std::string& message) {
    return FakeHttpClient::status(status, nlohmann::json{{"code", code}, {"message", message}}.dump());
}

// One recorded callback: the event and the session it carried, if any.
struct Event {
    AuthEvent event;
    std::optional<AuthSession> session;
};

// A BackendClient on a virtual clock, with requests answered by hand and the session
// kept in memory.
struct ClientRig {
    // The optional text preloads the memory store, as if a session had been saved on an earlier
    // run. The task runner runs each store task inline.
    explicit ClientRig(std::optional<std::string> stored = std::nullopt)
        : store(std::make_shared<MemorySecretStore>(std::move(stored))),
          client(BackendConfig{projectUrl, key}, scheduler, http, store,
                 [this] { return epoch + static_cast<std::int64_t>(scheduler.now()); },
                 [](std::function<void()> task) { task(); }) {
        // Subscribed after construction. events keeps every later event in order.
        client.onAuthStateChange([this](AuthEvent e, const std::optional<AuthSession>& s) { events.push_back({e, s}); });
    }

    // The same formula as the clock given to the client: at virtual time 5 it returns
    // 1'700'000'005.
    std::int64_t now() { return epoch + static_cast<std::int64_t>(scheduler.now()); }
    // Precondition: at least one request has been made, because it indexes count() - 1.
    const HttpRequest& last() { return http.request(http.count() - 1); }
    // Returns the "session" object, not the whole stored text. Text that isn't JSON makes parse
    // throw.
    std::optional<nlohmann::json> storedSession() {
        auto text = store->text();
        if (!text) return std::nullopt;
        return nlohmann::json::parse(*text)["session"];
    }

    // Declared before client so that scheduler, http and store already exist when client's
    // constructor receives them.
    ManualScheduler scheduler;
    FakeHttpClient http{scheduler};
    std::vector<Event> events;
    std::shared_ptr<MemorySecretStore> store;
    BackendClient client;
};

}  // namespace quelm::testkit
