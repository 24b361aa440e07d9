/*
 * Records each request with an id and its completion, and lets a test answer it later, by index or
 * oldest first. An answer never runs the completion at once: it posts it to the scheduler, so the
 * callback runs only when the test drives that scheduler. A cancelled request still has to be
 * answered, but its completion is dropped. One mutex guards the list and the id counter in every
 * method.
 */
#include "tests/fakes/FakeHttpClient.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace quelm {

// Ids start at 1 and rise by one per send, so the entry with id n sits at index n - 1.
std::uint64_t FakeHttpClient::send(HttpRequest request, Completion completion) {
    std::lock_guard g(mutex_);
    Sent s;
    s.id = nextId_++;
    s.request = std::move(request);
    s.completion = std::move(completion);
    sent_.push_back(std::move(s));
    return sent_.back().id;
}

// This only flags the entry. The request still counts in count() and unanswered(), and an unknown
// id changes nothing.
void FakeHttpClient::cancel(std::uint64_t id) {
    std::lock_guard g(mutex_);
    for (auto& s : sent_)
        if (s.id == id) s.cancelled = true;
}

// The completion is copied out under the lock and posted after it is released. A completion that
// sends again may grow sent_, which could invalidate a reference held into it.
void FakeHttpClient::respond(std::size_t index, HttpResponse response) {
    Completion c;
    {
        std::lock_guard g(mutex_);
        if (index >= sent_.size()) throw std::out_of_range("no such request");
        auto& s = sent_[index];
        if (s.answered) throw std::logic_error("request answered twice");
        // Marking a cancelled request as answered before returning makes respondNext skip it and
        // makes a second respond throw.
        s.answered = true;
        if (s.cancelled) return;
        c = s.completion;
    }
    scheduler_.post([c, response = std::move(response)]() mutable { c(std::move(response)); });
}

// The lock is dropped between finding the index and answering it; respond checks the entry again
// under its own lock.
bool FakeHttpClient::respondNext(HttpResponse response) {
    std::size_t index = 0;
    {
        std::lock_guard g(mutex_);
        auto it = std::find_if(sent_.begin(), sent_.end(), [](const Sent& s) { return !s.answered; });
        if (it == sent_.end()) return false;
        index = static_cast<std::size_t>(it - sent_.begin());
    }
    respond(index, std::move(response));
    return true;
}

std::size_t FakeHttpClient::count() const {
    std::lock_guard g(mutex_);
    return sent_.size();
}

std::size_t FakeHttpClient::unanswered() const {
    std::lock_guard g(mutex_);
    return static_cast<std::size_t>(
        std::count_if(sent_.begin(), sent_.end(), [](const Sent& s) { return !s.answered; }));
}

const HttpRequest& FakeHttpClient::request(std::size_t index) const {
    std::lock_guard g(mutex_);
    return sent_.at(index).request;
}

// Both names are lower-cased byte by byte for each header, and the first match in header order
// wins.
std::optional<std::string> FakeHttpClient::header(const HttpRequest& r, std::string_view name) {
    auto lower = [](std::string_view s) {
        std::string o(s);
        for (auto& c : o) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return o;
    };
    for (const auto& [k, v] : r.headers)
        if (lower(k) == lower(name)) return v;
    return std::nullopt;
}

}  // namespace quelm
