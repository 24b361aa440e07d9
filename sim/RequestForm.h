#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quelm::sim {

enum class RequestKind { window, utterance };

// A line the request says is on screen (the "X-Quelm-Shown" header).
struct ShownLine {
    std::string src;
    std::string dst;
    bool early = false;
};

// A listen-translate request whose form has been checked, with its headers read.
struct RequestForm {
    RequestKind kind = RequestKind::window;
    std::string source;
    std::string target;
    std::string model;
    std::string contentType;
    std::vector<ShownLine> shown;
    std::vector<std::string> prior;                    // utterance requests
    std::vector<std::pair<int, std::string>> context;  // window requests: (speaker, text)
};

// The parts of an HTTP request the form check looks at.
struct RequestParts {
    std::string method;
    // The request target as sent: path and query, percent-encoded.
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// Checks method, path, query items (names, order, values), headers and the
// body's presence the way the real service expects them. On failure the form is
// empty and `error` says what is wrong (the service answers 400 with it).
std::optional<RequestForm> checkRequest(const RequestParts& request, std::string& error);

// Decodes %XX escapes; nothing when an escape is malformed.
std::optional<std::string> percentDecode(std::string_view text);

}  // namespace quelm::sim
