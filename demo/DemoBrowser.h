#pragma once

#include "engine/Scheduler.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quelm {

// The offline demo's "browser": opens the backend stand-in's sign-in page on 127.0.0.1
// and hands the quelm: URL it redirects to back to the program, as the system's
// browser and the URL scheme handler do for a real sign-in.
class DemoBrowser {
public:
    // `deliver` runs on the main thread with the URL the sign-in came back to.
    DemoBrowser(Scheduler& scheduler, std::function<void(std::string url)> deliver);
    ~DemoBrowser();
    DemoBrowser(const DemoBrowser&) = delete;
    DemoBrowser& operator=(const DemoBrowser&) = delete;

    // False for anything but an http URL on 127.0.0.1.
    bool open(const std::string& url);

private:
    Scheduler& scheduler_;
    std::function<void(std::string)> deliver_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::mutex mutex_;
    std::vector<std::thread> visits_;
};

}  // namespace quelm
