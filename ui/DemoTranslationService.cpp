#include "DemoTranslationService.h"

#include "DemoScript.h"
#include "DeploymentUrls.h"

#include <QUrl>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace quelm {

namespace {

nlohmann::json pairJson(const DemoLine& line) {
    nlohmann::json pair = {{"src", line.src}, {"dst", line.dst}};
    if (line.speaker) pair["speaker"] = *line.speaker;
    return pair;
}

HttpResponse jsonAnswer(std::string body) {
    HttpResponse response;
    response.status = 200;
    response.headers = {{"Content-Type", "application/json"}};
    response.body = std::move(body);
    return response;
}

}  // namespace

DemoTranslationService::DemoTranslationService(Scheduler& scheduler, HttpClient* loopback, long long runningBuild)
    : scheduler_(scheduler), loopback_(loopback), runningBuild_(runningBuild) {}

DemoTranslationService::~DemoTranslationService() {
    std::lock_guard g(mutex_);
    scripted_.clear();
    if (loopback_)
        for (const auto& [ours, theirs] : forwarded_) loopback_->cancel(theirs);
}

std::string DemoTranslationService::answerListenTranslate(const HttpRequest& request) {
    const auto& script = DemoScript::lines();
    const QUrlQuery query(QUrl(QString::fromStdString(request.url)));
    if (query.queryItemValue(QStringLiteral("mode")) == QLatin1String("utterance")) {
        // One utterance, one line.
        const DemoLine& line = script[nextLine_++ % script.size()];
        return nlohmann::json{{"pairs", nlohmann::json::array({pairJson(line)})}}.dump();
    }
    // A window overlaps the ones before it: it repeats what they heard (judged as
    // duplicates) and adds one fresh line.
    const std::size_t heard = ++nextLine_;
    nlohmann::json pairs = nlohmann::json::array();
    for (std::size_t i = heard > 3 ? heard - 3 : 0; i < heard; ++i) {
        nlohmann::json pair = pairJson(script[i % script.size()]);
        pair["verdict"] = {{"v", i + 1 == heard ? "fresh" : "duplicate"}};
        pairs.push_back(pair);
    }
    return nlohmann::json{{"pairs", pairs}, {"judged", true}}.dump();
}

std::string DemoTranslationService::versionDocument() const {
    return nlohmann::json{{"build", runningBuild_ + 1},
                          {"version", "0.2.0"},
                          {"url", "https://quelm.app/releases"},
                          {"notes", {"Captions arrive a little sooner after each sentence."}}}
        .dump();
}

void DemoTranslationService::answerLater(std::uint64_t id, HttpResponse response, Completion completion) {
    auto timer = scheduler_.after(answerDelaySeconds, [this, id, response = std::move(response),
                                                      completion = std::move(completion)]() mutable {
        {
            std::lock_guard g(mutex_);
            if (scripted_.erase(id) == 0) return;
        }
        completion(std::move(response));
    });
    std::lock_guard g(mutex_);
    scripted_[id] = std::move(timer);
}

std::uint64_t DemoTranslationService::send(HttpRequest request, Completion completion) {
    std::uint64_t id = 0;
    {
        std::lock_guard g(mutex_);
        id = nextId_++;
    }
    const QUrl url(QString::fromStdString(request.url));
    const QString path = url.path();
    if (DeploymentUrls::isLoopbackHost(url.host())) {
        if (loopback_) {
            std::lock_guard g(mutex_);
            forwarded_[id] = loopback_->send(std::move(request), [this, id, completion](HttpResponse r) {
                {
                    std::lock_guard g(mutex_);
                    if (forwarded_.erase(id) == 0) return;
                }
                completion(std::move(r));
            });
            return id;
        }
    } else if (path.endsWith(QLatin1String("/api/listen-translate"))) {
        answerLater(id, jsonAnswer(answerListenTranslate(request)), std::move(completion));
        return id;
    } else if (path.endsWith(QLatin1String("/version.json"))) {
        answerLater(id, jsonAnswer(versionDocument()), std::move(completion));
        return id;
    }
    HttpResponse offline;
    offline.transportError = "The demo runs offline.";
    answerLater(id, std::move(offline), std::move(completion));
    return id;
}

void DemoTranslationService::cancel(std::uint64_t id) {
    std::lock_guard g(mutex_);
    scripted_.erase(id);
    if (const auto it = forwarded_.find(id); it != forwarded_.end()) {
        if (loopback_) loopback_->cancel(it->second);
        forwarded_.erase(it);
    }
}

}  // namespace quelm
