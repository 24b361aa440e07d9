#include "app/LoggingHttpClient.h"

#include "app/LogCategories.h"

#include <QUrl>

#include <chrono>

namespace quelm {

LoggingHttpClient::LoggingHttpClient(std::unique_ptr<HttpClient> inner) : inner_(std::move(inner)) {}

std::string LoggingHttpClient::printable(const std::string& url) {
    const QUrl parsed(QString::fromStdString(url));
    if (!parsed.isValid()) return "(an invalid address)";
    return parsed.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toStdString();
}

std::uint64_t LoggingHttpClient::send(HttpRequest request, Completion completion) {
    if (!lcHttp().isDebugEnabled()) return inner_->send(std::move(request), std::move(completion));
    const QString what = QString::fromStdString(request.method + " " + printable(request.url));
    const auto sent = std::chrono::steady_clock::now();
    return inner_->send(std::move(request), [what, sent, completion = std::move(completion)](HttpResponse response) {
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent).count();
        if (response.transportError)
            qCDebug(lcHttp).noquote() << what << "failed after" << ms << "ms:"
                                      << QString::fromStdString(*response.transportError);
        else
            qCDebug(lcHttp).noquote() << what << "->" << response.status << "in" << ms << "ms";
        completion(std::move(response));
    });
}

void LoggingHttpClient::cancel(std::uint64_t id) { inner_->cancel(id); }

}  // namespace quelm
