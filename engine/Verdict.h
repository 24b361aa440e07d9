#pragma once

#include <string>

namespace quelm {

// The service's judgement of a pair.
struct Verdict {
    enum class Kind { continuation, duplicate, fresh };
    Kind kind = Kind::fresh;
    std::string src;  // continuation only: text to show instead
    std::string dst;
    bool vetted = false;

    static Verdict continuation(std::string s, std::string d, bool vetted) {
        return Verdict{Kind::continuation, std::move(s), std::move(d), vetted};
    }
    static Verdict duplicate() { return Verdict{Kind::duplicate, {}, {}, false}; }
    static Verdict fresh() { return Verdict{Kind::fresh, {}, {}, false}; }
    bool operator==(const Verdict&) const = default;
};

}  // namespace quelm
