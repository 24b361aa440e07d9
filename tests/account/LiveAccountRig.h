#pragma once

#include "account/Account.h"
#include "account/FileSecretStore.h"
#include "account/SerialQueue.h"
#include "backend-standin/BackendStandin.h"
#include "engine/CurlHttpClient.h"
#include "tests/support/PumpedScheduler.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>

namespace quelm::testkit {

// The account against the backend stand-in over real HTTP on 127.0.0.1, with the
// session in a real 0600 file. Timers run on a virtual clock; the wall clock that both
// the program and the stand-in read moves with it (passTime), so expiry is simulated
// without waiting.
struct LiveAccountRig {
    LiveAccountRig() {
        dir = std::filesystem::temp_directory_path() /
              ("quelm-live-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir / "tmp");
        tempDir = dir / "tmp";
        BackendStandin::Options options;
        options.clock = [this] { return wall.load(); };
        standin = std::make_unique<BackendStandin>(options);
        EXPECT_TRUE(standin->start());
    }

    ~LiveAccountRig() {
        account.reset();
        // A save still running on the store's worker would write into the folder being removed.
        storeQueue.reset();
        standin.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    std::filesystem::path sessionFile() const { return dir / "data" / "quelm" / "session.json"; }

    // Starts the program's account, as at launch, and waits for the first auth event.
    void launch() {
        account.reset();
        Account::Services s;
        s.scheduler = &scheduler;
        s.http = &http;
        s.tokens = &tokens;
        s.openUrl = [this](const std::string& url) {
            opened.push_back(url);
            return true;
        };
        s.store = std::make_shared<FileSecretStore>(sessionFile());
        s.storeRunner = [queue = storeQueue.get()](std::function<void()> task) { queue->post(std::move(task)); };
        s.clock = [this] { return wall.load(); };
        s.tempDir = tempDir;
        s.build = "42";
        account = std::make_unique<Account>(BackendConfig{standin->url(), standin->publishableKey()}, std::move(s));
        EXPECT_TRUE(pumpUntil([&] { return account->signedInKnown(); }));
    }

    // Runs the main thread until `done` holds, while the network works in real time.
    bool pumpUntil(const std::function<bool()>& done, double seconds = 10) {
        return scheduler.pumpUntil(done, seconds);
    }

    // Lets time pass for the program and the service alike, a refresh tick at a time,
    // giving the network a moment after each.
    void passTime(double seconds) {
        const double tick = BackendClient::autoRefreshTickSeconds;
        for (double left = seconds; left > 0; left -= tick) {
            const double step = left < tick ? left : tick;
            wall += static_cast<std::int64_t>(step);
            scheduler.manual().advance(step);
            pumpUntil([] { return false; }, 0.005);
        }
    }

    // What the browser does with the authorize URL: the service answers with a redirect
    // to the quelm: URL, which the desktop hands to the running program.
    std::string browse(const std::string& authorizeUrl) {
        auto pathStart = authorizeUrl.find('/', std::string("http://").size());
        httplib::Client browser(standin->url());
        auto res = browser.Get(authorizeUrl.substr(pathStart));
        if (!res || res->status != 302) return {};
        return res->get_header_value("Location");
    }

    // Signs in through the browser as a user would; true when the account says so.
    bool signIn() {
        std::optional<std::optional<AccountError>> outcome;
        account->signInWithAppleWeb([&](std::optional<AccountError> e) { outcome = e; });
        if (opened.empty()) return false;
        auto back = browse(opened.back());
        if (!account->handleCallbackUrl(back)) return false;
        if (!pumpUntil([&] { return outcome.has_value() && account->signedInState() == true; })) return false;
        return !outcome->has_value();
    }

    // Waits until the session store has done everything asked of it so far.
    void settleStore() {
        bool done = false;
        storeQueue->post([&] { scheduler.post([&] { done = true; }); });
        EXPECT_TRUE(pumpUntil([&] { return done; }));
    }

    bool sessionFileExists() {
        settleStore();
        return std::filesystem::exists(sessionFile());
    }

    std::optional<nlohmann::json> storedSession() {
        settleStore();
        FileSecretStore file(sessionFile());
        auto text = file.load();
        if (!text) return std::nullopt;
        return nlohmann::json::parse(*text)["session"];
    }

    std::filesystem::path dir;
    std::filesystem::path tempDir;
    std::atomic<std::int64_t> wall{1'700'000'000};
    std::unique_ptr<BackendStandin> standin;
    test::PumpedScheduler scheduler;
    CurlHttpClient http{scheduler};
    TokenBox tokens;
    std::vector<std::string> opened;
    // The session store's worker, as the program has one; outlives every account.
    std::unique_ptr<SerialQueue> storeQueue = std::make_unique<SerialQueue>("quelm.test.store");
    std::unique_ptr<Account> account;
};

}  // namespace quelm::testkit
