// The update check: the version document on the product's website.
#include "app/AppModel.h"

#include "app/UpdateCheck.h"

namespace quelm {

void AppModel::checkForUpdate() {
    // Only the newest check may set the result.
    if (updateRequest_) env_.http->cancel(updateRequest_);
    updateRequest_ = env_.http->send(
        UpdateCheck::request(), [this, alive = std::weak_ptr<int>(alive_)](HttpResponse response) {
            if (!alive.lock()) return;
            updateRequest_ = 0;
            setUpdate(UpdateCheck::evaluate(response, UpdateCheck::runningBuild()));
        });
}

void AppModel::dismissUpdate() { setUpdate(std::nullopt); }

}  // namespace quelm
