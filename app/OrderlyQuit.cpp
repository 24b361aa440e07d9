#include "app/OrderlyQuit.h"

#include "app/AppModel.h"

#include <QEventLoop>

namespace quelm {

OrderlyQuit::OrderlyQuit(AppModel& model, std::function<void()> quit, QObject* parent)
    : QObject(parent), model_(model), quit_(std::move(quit)) {
    connect(&model_, &AppModel::sessionEnded, this, [this] {
        if (quitWhenEnded_) quit_();
    });
}

void OrderlyQuit::request() {
    if (model_.finishing()) {
        quitWhenEnded_ = true;
        model_.finishNow();
    } else if (model_.running()) {
        quitWhenEnded_ = true;
        model_.stop();
    } else {
        quit_();
    }
}

void OrderlyQuit::finishBeforeReturning() {
    if (!model_.running()) return;
    QEventLoop loop;
    connect(&model_, &AppModel::sessionEnded, &loop, &QEventLoop::quit);
    if (!model_.finishing()) model_.stop();
    // The engine's finish limit bounds the wait.
    if (model_.running()) loop.exec();
}

}  // namespace quelm
