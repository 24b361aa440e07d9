/*
 * Checks how UpdateCheck::evaluate turns an HTTP answer and the running build number into an
 * optional update, and how AppModel uses that result. The plain tests pass HttpResponse values
 * built by answer() straight to evaluate and compare the fields of what comes back. The fixture
 * test drives the model through the fake HTTP layer and scheduler from ModelFixture.
 * checkForUpdate queues a request and http.respond supplies its answer. scheduler.runUntilIdle
 * then lets the model handle that answer before update() or updateVariant() is read.
 */
#include "tests/app/ModelFixture.h"
#include "app/UpdateCheck.h"

#include <QSignalSpy>

namespace quelm {
namespace {

// Sets only the status and the body; every other field, transportError included, keeps
// HttpResponse's defaults.
HttpResponse answer(int status, std::string body) {
    HttpResponse r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

// A valid document for build 43. The trailing "extra" member shows that unknown members do not
// spoil the document.
const char* kFull =
    R"({"build": 43, "version": "1.2", "url": "https://quelm.app/releases/1.2",
        "dmg": "https://quelm.app/download/quelm-1.2.deb", "notes": ["Faster captions", "Fixes"], "extra": 1})";

// The document's build 43 against a running build of 42: being one higher is enough to count as an
// update, and every member arrives converted to Qt types.
TEST(UpdateCheck, ANewerBuildInAValidDocumentIsAnUpdate) {
    auto u = UpdateCheck::evaluate(answer(200, kFull), 42);
    ASSERT_TRUE(u);
    EXPECT_EQ(u->version, QStringLiteral("1.2"));
    EXPECT_EQ(u->build, 43);
    EXPECT_EQ(u->url, QUrl(QStringLiteral("https://quelm.app/releases/1.2")));
    EXPECT_EQ(u->dmg, QUrl(QStringLiteral("https://quelm.app/download/quelm-1.2.deb")));
    EXPECT_EQ(u->notes, (QStringList{QStringLiteral("Faster captions"), QStringLiteral("Fixes")}));
}

// Every case must give no update. A build equal to or older than the running one is no update. A
// status other than 200 (even 304) or a transport error discards the answer. The required members
// build, version and url must have exact JSON types, with build a whole number and url an https
// address. Plain http is refused even for a host that only begins with 127.0.0.1.
TEST(UpdateCheck, AnythingWrongMeansNoUpdate) {
    struct Case {
        const char* why;
        HttpResponse response;
        long long running;
    };
    // Carries only a transport error; its status and body stay at their defaults.
    HttpResponse transport;
    transport.transportError = "The request timed out.";
    const Case cases[] = {
        {"same build", answer(200, kFull), 43},
        {"older build", answer(200, kFull), 44},
        {"status 304", answer(304, kFull), 1},
        {"status 500", answer(500, kFull), 1},
        {"transport failure", transport, 1},
        {"not JSON", answer(200, "<html>"), 1},
        {"not an object", answer(200, "[1,2]"), 1},
        {"build as a string", answer(200, R"({"build": "43", "version": "1.2", "url": "https://q.app/r"})"), 1},
        {"build fractional", answer(200, R"({"build": 43.5, "version": "1.2", "url": "https://q.app/r"})"), 1},
        {"build missing", answer(200, R"({"version": "1.2", "url": "https://q.app/r"})"), 1},
        {"version missing", answer(200, R"({"build": 43, "url": "https://q.app/r"})"), 1},
        {"version a number", answer(200, R"({"build": 43, "version": 1.2, "url": "https://q.app/r"})"), 1},
        {"url missing", answer(200, R"({"build": 43, "version": "1.2"})"), 1},
        {"url not a url", answer(200, R"({"build": 43, "version": "1.2", "url": "not a url"})"), 1},
        {"url not a web address", answer(200, R"({"build": 43, "version": "1.2", "url": "file:///bin/sh"})"), 1},
        {"url over plain http", answer(200, R"({"build": 43, "version": "1.2", "url": "http://q.app/r"})"), 1},
        {"url over plain http, upper case",
         answer(200, R"({"build": 43, "version": "1.2", "url": "HTTP://q.app/r"})"), 1},
        {"url over http to a host that only starts like loopback",
         answer(200, R"({"build": 43, "version": "1.2", "url": "http://127.0.0.1.evil.example/r"})"), 1},
    };
    // The why text goes into the failure message, so a failing row names itself.
    for (const Case& c : cases) EXPECT_FALSE(UpdateCheck::evaluate(c.response, c.running)) << c.why;
}

// Every row has a valid build, version and https url, and the running build is 0, so an update
// always results; only dmg and notes vary. dmg falls back to the url when it is missing, not a
// string, not a URL, or an http or ftp address on a remote host. notes ends up empty unless it is
// an array of strings only, as the ["a", 2] row shows.
TEST(UpdateCheck, OptionalMembersFallBack) {
    struct Case {
        const char* extra;
        const char* dmg;
        QStringList notes;
    };
    const Case cases[] = {
        {"", "https://q.app/r", {}},
        {R"(, "dmg": 5, "notes": "one")", "https://q.app/r", {}},
        {R"(, "dmg": "not a url", "notes": ["a", 2])", "https://q.app/r", {}},
        {R"(, "dmg": "https://q.app/d.tar.gz", "notes": ["a"])", "https://q.app/d.tar.gz", {"a"}},
        {R"(, "notes": [])", "https://q.app/r", {}},
        // A download that would come over plain http is not offered; the release page is.
        {R"(, "dmg": "http://q.app/d.deb")", "https://q.app/r", {}},
        {R"(, "dmg": "ftp://q.app/d.deb")", "https://q.app/r", {}},
        // A development server on this machine may use plain http.
        {R"(, "dmg": "http://127.0.0.1:8080/d.deb")", "http://127.0.0.1:8080/d.deb", {}},
        {R"(, "dmg": "http://localhost/d.deb")", "http://localhost/d.deb", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        // c.extra is spliced in before the closing brace, so each row must be empty or start with
        // a comma.
        const std::string body = std::string(R"({"build": 43, "version": "1.2", "url": "https://q.app/r")") + c.extra + "}";
        auto u = UpdateCheck::evaluate(answer(200, body), 0);
        ASSERT_TRUE(u);
        EXPECT_EQ(u->dmg, QUrl(QString::fromUtf8(c.dmg)));
        EXPECT_EQ(u->notes, c.notes);
    }
}

// Accepts an optional sign followed by decimal digits, leading zeros included. Anything else gives
// 0: trailing letters, empty or sign-only text, a leading space, a decimal point, or a value too
// large for long long (twenty nines).
TEST(UpdateCheck, TheRunningBuildIsASignedDecimalOrZero) {
    const std::pair<const char*, long long> cases[] = {
        {"42", 42}, {"+7", 7}, {"-3", -3}, {"007", 7}, {"12a", 0}, {"", 0}, {"-", 0}, {" 4", 0}, {"4.0", 0},
        {"99999999999999999999", 0},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(UpdateCheck::parseBuildNumber(text), value) << text;
    // runningBuild must read the build-time QUELM_TEST_BUILD_NUMBER with the same rules as the
    // explicit cases.
    EXPECT_EQ(UpdateCheck::runningBuild(), UpdateCheck::parseBuildNumber(QUELM_TEST_BUILD_NUMBER));
}

// A malformed running build parses to 0, so any document whose build is 1 or more counts as newer.
TEST(UpdateCheck, ARunningBuildThatIsNotANumberSeesAnyPositiveBuild) {
    auto u = UpdateCheck::evaluate(answer(200, R"({"build": 1, "version": "0.1", "url": "https://q.app/r"})"),
                                   UpdateCheck::parseBuildNumber("12a"));
    ASSERT_TRUE(u);
    EXPECT_EQ(u->build, 1);
}

using ModelUpdateCheck = ModelFixture;

// The request must be a cache-ignoring GET of documentUrl(), which ends in /linux/version.json,
// with a 10 second timeout. The reply names the running build plus one and has no dmg, so the
// model's dmg falls back to the release page. updateChanged fires exactly once for the update
// found.
TEST_F(ModelUpdateCheck, AsksForTheVersionDocumentWithoutCacheAndSetsTheResult) {
    makeModel();
    QSignalSpy changed(model.get(), &AppModel::updateChanged);
    model->checkForUpdate();
    ASSERT_EQ(http.count(), 1u);
    const HttpRequest& r = http.request(0);
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.url, UpdateCheck::documentUrl().toStdString());
    EXPECT_TRUE(QString::fromStdString(r.url).endsWith(QStringLiteral("/linux/version.json")));
    EXPECT_TRUE(r.ignoreCache);
    EXPECT_EQ(r.timeoutSec, 10.0);

    const std::string body = R"({"build": )" + std::to_string(UpdateCheck::runningBuild() + 1) +
                             R"(, "version": "9.9", "url": "https://quelm.app/r"})";
    // Nothing reaches the model until the scheduler runs the queued work that handles the reply.
    http.respond(0, answer(200, body));
    scheduler.runUntilIdle();
    ASSERT_TRUE(model->update());
    EXPECT_EQ(model->update()->dmg, QUrl(QStringLiteral("https://quelm.app/r")));
    const QVariantMap map = model->updateVariant().toMap();
    EXPECT_EQ(map.value("version").toString(), QStringLiteral("9.9"));
    EXPECT_EQ(map.value("build").toLongLong(), UpdateCheck::runningBuild() + 1);
    EXPECT_EQ(changed.count(), 1);

    // Dismissing hides it until a later check finds the release again.
    model->dismissUpdate();
    // updateVariant turns invalid at once. Request index 1 belongs to the second check and gets
    // the same document.
    EXPECT_FALSE(model->updateVariant().isValid());
    model->checkForUpdate();
    http.respond(1, answer(200, body));
    scheduler.runUntilIdle();
    EXPECT_TRUE(model->update());

    // A failing check replaces what was found with nothing.
    model->checkForUpdate();
    // Status 500 on request 2 is one of the no-update answers, so update() is cleared and does not
    // keep the earlier result.
    http.respond(2, answer(500, body));
    scheduler.runUntilIdle();
    EXPECT_FALSE(model->update());
}

}  // namespace
}  // namespace quelm
