/*
 * Gives each request an id of its own, then routes it by URL. Loopback hosts and listen-translate
 * paths are forwarded to the matching client. The version document and the offline failure are
 * answered by a scheduler timer. answered_ and forwarded_ hold the pending ids, and a completion
 * runs only if its id is still there, so removing an entry stops it.
 */
#include "demo/DemoNetwork.h"

#include "app/DeploymentUrls.h"

#include <QUrl>

#include <nlohmann/json.hpp>

namespace quelm {

DemoNetwork::DemoNetwork(Scheduler& scheduler, HttpClient* translation, HttpClient* loopback, long long runningBuild)
    : scheduler_(scheduler), translation_(translation), loopback_(loopback), runningBuild_(runningBuild) {}

DemoNetwork::~DemoNetwork() {
    std::lock_guard g(mutex_);
    answered_.clear();
    for (const auto& [ours, where] : forwarded_) where.first->cancel(where.second);
}

std::string DemoNetwork::versionDocument() const {
    // The build is always one past the running one. For example, running build 41 is offered build
    // 42, so the app always sees a newer release.
    return nlohmann::json{{"build", runningBuild_ + 1},
                          {"version", "0.2.0"},
                          {"url", "https://quelm.app/releases"},
                          {"notes", {"Captions arrive a little sooner after each sentence."}}}
        .dump();
}

void DemoNetwork::answerLater(std::uint64_t id, HttpResponse response, Completion completion) {
    auto timer = scheduler_.after(answerDelaySeconds, [this, id, response = std::move(response),
                                                      completion = std::move(completion)]() mutable {
        {
            std::lock_guard g(mutex_);
            // If erase returns 0, cancel() or the destructor already dropped this id, and the
            // completion is skipped.
            if (answered_.erase(id) == 0) return;
        }
        // The completion runs outside the lock, so it may call send() or cancel() again without
        // deadlocking on mutex_.
        completion(std::move(response));
    });
    std::lock_guard g(mutex_);
    answered_[id] = std::move(timer);
}

void DemoNetwork::forward(HttpClient& client, std::uint64_t id, HttpRequest request, Completion completion) {
    // The client answers on the main thread, after send() has returned: the entry is in place.
    std::lock_guard g(mutex_);
    forwarded_[id] = {&client, client.send(std::move(request), [this, id, completion](HttpResponse r) {
                          {
                              std::lock_guard g(mutex_);
                              // As in answerLater, a completion for an id that was already
                              // cancelled is dropped.
                              if (forwarded_.erase(id) == 0) return;
                          }
                          completion(std::move(r));
                      })};
}

std::uint64_t DemoNetwork::send(HttpRequest request, Completion completion) {
    std::uint64_t id = 0;
    {
        std::lock_guard g(mutex_);
        // Ids start at 1 and only grow, so every request gets an id unique within this client,
        // whether it is forwarded or answered here.
        id = nextId_++;
    }
    const QUrl url(QString::fromStdString(request.url));
    const QString path = url.path();
    if (DeploymentUrls::isLoopbackHost(url.host())) {
        if (loopback_) {
            forward(*loopback_, id, std::move(request), std::move(completion));
            return id;
        }
    } else if (path.endsWith(QLatin1String("/api/listen-translate"))) {
        if (translation_) {
            forward(*translation_, id, std::move(request), std::move(completion));
            return id;
        }
    } else if (path.endsWith(QLatin1String("/version.json"))) {
        HttpResponse document;
        document.status = 200;
        document.headers = {{"Content-Type", "application/json"}};
        document.body = versionDocument();
        answerLater(id, std::move(document), std::move(completion));
        return id;
    }
    // A request matched by no rule, or whose client is null, gets a transport error after the same
    // delay as the version document.
    HttpResponse offline;
    offline.transportError = "The demo runs offline.";
    answerLater(id, std::move(offline), std::move(completion));
    return id;
}

void DemoNetwork::cancel(std::uint64_t id) {
    std::lock_guard g(mutex_);
    answered_.erase(id);
    if (const auto it = forwarded_.find(id); it != forwarded_.end()) {
        // A forwarded request is cancelled in the client that holds it, under that client's own
        // id.
        it->second.first->cancel(it->second.second);
        forwarded_.erase(it);
    }
}

}  // namespace quelm
