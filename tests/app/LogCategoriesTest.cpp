#include "audio/AudioLog.h"
#include "app/LogCategories.h"
#include "app/LoggingHttpClient.h"
#include "engine/EngineLog.h"
#include "engine/ManualScheduler.h"
#include "tests/fakes/FakeHttpClient.h"
#include "tests/support/QtLogCapture.h"

#include <gtest/gtest.h>

namespace quelm {
namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The engine's and the audio library's diagnostics reach their categories, and only
// when the rules ask for them.
TEST(LogCategories, LibraryDiagnosticsShowOnlyWhenTheRulesAskForThem) {
    LogCategories::connectLibraries();
    struct Case {
        const char* rules;
        bool engine;
        bool audio;
    };
    for (const Case& c : {Case{"", false, false}, Case{"quelm.*=true", true, true},
                          Case{"quelm.engine=true", true, false}, Case{"quelm.audio.debug=true", false, true}}) {
        QtLogCapture log(QString::fromLatin1(c.rules));
        EngineLog::write("window request 7, 1200 bytes");
        AudioLog::write("capture started on a monitor at 48000 Hz");
        EXPECT_EQ(has(log.text(), "quelm.engine: window request 7, 1200 bytes"), c.engine) << c.rules << log.text();
        EXPECT_EQ(has(log.text(), "quelm.audio: capture started"), c.audio) << c.rules << log.text();
    }
    EngineLog::setWriter(nullptr);
    AudioLog::setWriter(nullptr);
}

TEST(LogCategories, RequestsAreNotedWithoutTheirHeadersBodiesOrQuery) {
    for (const bool on : {false, true}) {
        QtLogCapture log(on ? QStringLiteral("quelm.http=true") : QString());
        ManualScheduler scheduler;
        auto fake = std::make_unique<FakeHttpClient>(scheduler);
        FakeHttpClient& http = *fake;
        LoggingHttpClient client(std::move(fake));

        HttpRequest request;
        request.url = "https://user:pw-secret@api.example.org/api/listen-translate?key=key-secret#frag-secret";
        request.headers = {{"Authorization", "Bearer token-secret"}, {"X-Quelm-Shown", "caption-secret"}};
        request.body = "audio-secret";
        int answered = 0;
        client.send(request, [&](HttpResponse) { ++answered; });
        request.url = "https://api.example.org/version.json";
        client.send(request, [&](HttpResponse) { ++answered; });
        http.respondNext(FakeHttpClient::ok("{\"pairs\":[{\"dst\":\"caption-secret\"}]}"));
        HttpResponse offline;
        offline.transportError = "Couldn't connect to the server.";
        http.respondNext(offline);
        scheduler.runUntilIdle();

        EXPECT_EQ(answered, 2);
        if (!on) {
            EXPECT_EQ(log.text(), "");
            continue;
        }
        EXPECT_TRUE(has(log.text(), "quelm.http: POST https://api.example.org/api/listen-translate -> 200 in "))
            << log.text();
        EXPECT_TRUE(has(log.text(), "quelm.http: POST https://api.example.org/version.json failed after "))
            << log.text();
        EXPECT_FALSE(has(log.text(), "secret")) << log.text();
    }
}

}  // namespace
}  // namespace quelm
