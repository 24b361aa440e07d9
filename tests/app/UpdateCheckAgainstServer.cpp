/*
 * Runs AppModel's update check against a local HTTP server through the curl client. The fixture
 * serves one reply that each test sets with serve(); the server's handler and serve() both lock
 * it. The QUELM_WEBSITE_URL variable points the model at the server before the model is built.
 * check() starts one check and pumps the scheduler until the counting client has seen one more
 * answer, then returns what the model holds. The tests cover a newer build, each way the document
 * can fail, dismissing, and an unreachable server.
 */
#include "app/AppModel.h"
#include "app/UpdateCheck.h"
#include "engine/CurlHttpClient.h"
#include "tests/app/ModelFixture.h"
#include "tests/support/PumpedScheduler.h"
#include "tests/support/TestHttpServer.h"

namespace quelm {
namespace {

// Passes requests on and counts the answers that came back.
class CountingHttpClient final : public HttpClient {
public:
    explicit CountingHttpClient(HttpClient& inner) : inner_(inner) {}
    std::uint64_t send(HttpRequest request, Completion completion) override {
        // The count is raised before the caller's completion runs, so a check that ends in that
        // completion is already counted.
        return inner_.send(std::move(request), [this, completion](HttpResponse r) {
            ++answered;
            completion(std::move(r));
        });
    }
    // Ids come from the inner client, so cancelling just passes them on.
    void cancel(std::uint64_t id) override { inner_.cancel(id); }
    int answered = 0;

private:
    HttpClient& inner_;
};

// The version document served over real HTTP on 127.0.0.1, fetched by the real client.
class UpdateCheckAgainstServer : public ::testing::Test {
protected:
    // Held by shared_ptr so the handler lambda keeps the reply alive on its own copy.
    struct Reply {
        std::mutex mutex;
        int status = 200;
        std::string body;
    };

    void SetUp() override {
        auto reply = reply_;
        server.handle("GET", "/linux/version.json", [reply](const httplib::Request&, httplib::Response& res) {
            std::lock_guard g(reply->mutex);
            res.status = reply->status;
            res.set_content(reply->body, "application/json");
        });
        server.start();
        // Set before the model is built, so the model sees the local server's URL.
        qputenv("QUELM_WEBSITE_URL", QByteArray::fromStdString(server.url()));
        ModelEnvironment env;
        env.scheduler = &scheduler;
        env.http = &counting;
        env.systemTap = std::make_unique<FakeAudioSource>();
        env.micTap = std::make_unique<FakeAudioSource>();
        env.settings = std::make_shared<QSettings>(dir.filePath("s.ini"), QSettings::IniFormat);
        env.sessionsDir = dir.path();
        model = std::make_unique<AppModel>(std::move(env));
    }
    void TearDown() override {
        // The model is destroyed before the variable is removed.
        model.reset();
        qunsetenv("QUELM_WEBSITE_URL");
    }

    void serve(int status, std::string body) {
        std::lock_guard g(reply_->mutex);
        reply_->status = status;
        reply_->body = std::move(body);
    }
    // Runs one check to its end and returns what it left in `update`.
    std::optional<AvailableUpdate> check() {
        // Compares against the count before this check, so answers from earlier checks don't end
        // the wait.
        const int before = counting.answered;
        model->checkForUpdate();
        // A failed request must still complete, since the wait ends only on an answer.
        EXPECT_TRUE(scheduler.pumpUntil([&] { return counting.answered > before; }));
        return model->update();
    }

    // The extra text is put before the closing brace, so it starts with a comma.
    static std::string doc(long long build, const std::string& extra = "") {
        return R"({"build": )" + std::to_string(build) + R"(, "version": "1.2", "url": "https://quelm.app/releases/1.2")" +
               extra + "}";
    }

    // Members are built in declaration order: the scheduler before the curl client that takes it,
    // and that client before the counting wrapper.
    QTemporaryDir dir;
    test::TestHttpServer server;
    test::PumpedScheduler scheduler;
    CurlHttpClient http{scheduler};
    CountingHttpClient counting{http};
    std::unique_ptr<AppModel> model;
    std::shared_ptr<Reply> reply_ = std::make_shared<Reply>();
};

// A build one above the running one yields an update with all fields read; the request must be a
// GET sent with "Cache-Control: no-cache".
TEST_F(UpdateCheckAgainstServer, FindsANewerBuildAndAsksWithoutCache) {
    const long long running = UpdateCheck::runningBuild();
    serve(200, doc(running + 1, R"(, "notes": ["Faster captions"])"));
    auto u = check();
    ASSERT_TRUE(u);
    EXPECT_EQ(u->version, QStringLiteral("1.2"));
    EXPECT_EQ(u->build, running + 1);
    // Without a "dmg" field the download link falls back to the release URL.
    EXPECT_EQ(u->dmg, u->url);  // no "dmg": the download button opens the release page
    EXPECT_EQ(u->notes, QStringList{QStringLiteral("Faster captions")});
    const auto got = server.received().back();
    EXPECT_EQ(got.method, "GET");
    EXPECT_EQ(got.header("Cache-Control"), "no-cache");
}

// Only a numeric build strictly above the running one, in a 200 answer with a url, yields an
// update: a string build, any other status, a non-JSON body or a missing url all give none.
TEST_F(UpdateCheckAgainstServer, EachEdgeOfTheDocumentEndsAsExpected) {
    const long long running = UpdateCheck::runningBuild();
    struct Case {
        const char* why;
        int status;
        std::string body;
        bool update;
    };
    const Case cases[] = {
        {"same build", 200, doc(running), false},
        {"lower build", 200, doc(running - 1), false},
        {"higher build", 200, doc(running + 1), true},
        {"build as a string", 200,
         R"({"build": ")" + std::to_string(running + 1) + R"(", "version": "1.2", "url": "https://q.app/r"})", false},
        {"status 304 with a valid body", 304, doc(running + 1), false},
        {"status 500 with a valid body", 500, doc(running + 1), false},
        {"not JSON", 200, "<html>update!</html>", false},
        {"no url", 200, R"({"build": )" + std::to_string(running + 1) + R"(, "version": "1.2"})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        serve(c.status, c.body);
        EXPECT_EQ(check().has_value(), c.update);
    }
}

// Dismissing clears the held update, but a later check finds it again; here "dmg" is given, so the
// link is that URL.
TEST_F(UpdateCheckAgainstServer, ADismissedUpdateComesBackWithTheNextCheck) {
    serve(200, doc(UpdateCheck::runningBuild() + 5, R"(, "dmg": "https://quelm.app/quelm.deb")"));
    ASSERT_TRUE(check());
    model->dismissUpdate();
    EXPECT_FALSE(model->update());
    auto again = check();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->dmg, QUrl(QStringLiteral("https://quelm.app/quelm.deb")));
}

TEST_F(UpdateCheckAgainstServer, NoServerMeansNoUpdate) {
    serve(200, doc(UpdateCheck::runningBuild() + 1));
    ASSERT_TRUE(check());
    // Port 1 refuses the connection, and the failed check leaves no update even though the
    // previous check found one.
    qputenv("QUELM_WEBSITE_URL", "http://127.0.0.1:1");  // nothing listens there
    EXPECT_FALSE(check());
}

}  // namespace
}  // namespace quelm
