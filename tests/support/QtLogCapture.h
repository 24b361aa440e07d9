#pragma once

#include <QLoggingCategory>
#include <QString>

#include <string>

namespace quelm {

// Collects the messages of the quelm.* logging categories, one "category: message" line
// each, for as long as it lives; `rules` are Qt's logging rules for that time (as
// QT_LOGGING_RULES gives them), none meaning the defaults.
class QtLogCapture {
public:
    explicit QtLogCapture(const QString& rules = {}) {
        current_ = this;
        previous_ = qInstallMessageHandler(&QtLogCapture::handle);
        QLoggingCategory::setFilterRules(rules);
    }
    ~QtLogCapture() {
        QLoggingCategory::setFilterRules({});
        qInstallMessageHandler(previous_);
        current_ = nullptr;
    }
    QtLogCapture(const QtLogCapture&) = delete;
    QtLogCapture& operator=(const QtLogCapture&) = delete;

    const std::string& text() const { return text_; }

private:
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message) {
        const std::string category = context.category ? context.category : "";
        if (current_ && category.rfind("quelm.", 0) == 0)
            current_->text_ += category + ": " + message.toStdString() + "\n";
    }

    static inline QtLogCapture* current_ = nullptr;
    QtMessageHandler previous_ = nullptr;
    std::string text_;
};

}  // namespace quelm
