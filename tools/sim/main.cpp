// quelm-sim-service: the simulated translation service as a real HTTP server on 127.0.0.1.
#include "sim/SimService.h"

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

namespace {

constexpr const char* usageText =
    "usage: quelm-sim-service --timeline T.json --audio A.wav [--port P] [--latency SECONDS]\n"
    "                         [--options JSON] [--hang SECONDS]\n"
    "Answers POST /api/listen-translate on 127.0.0.1 with the timeline's speech for the\n"
    "audio each request carries. --port 0 picks a free port; the port is printed.\n"
    "A request that is to time out is held --hang seconds (40) and then gets 504.\n";

// A wrong command line: the usage on stderr, and a failure.
int usage() {
    std::cerr << usageText;
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string timelinePath, audioPath;
    std::optional<std::string> options;
    int port = 0;
    double latency = 0;
    double hang = 40;  // beyond the engine's longest time-out (35 s)
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Returns the next argument and steps past it, or null at the end of the list.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (arg == "--help" || arg == "-h") {
            std::cout << usageText;
            return 0;
        }
        // Each branch needs both the name and a value, so a known option without a value ends in
        // usage just as an unknown one does. atoi and atof read a non-number as 0, so "--port abc"
        // picks a free port.
        if (arg == "--timeline" && (v = value())) timelinePath = v;
        else if (arg == "--audio" && (v = value())) audioPath = v;
        else if (arg == "--port" && (v = value())) port = std::atoi(v);
        else if (arg == "--latency" && (v = value())) latency = std::atof(v);
        else if (arg == "--options" && (v = value())) options = v;
        else if (arg == "--hang" && (v = value())) hang = std::atof(v);
        else return usage();
    }
    // Checked after the loop, so --timeline and --audio are required and may come in any order.
    if (timelinePath.empty() || audioPath.empty() || port < 0 || port > 65535 || latency < 0 || hang < 0)
        return usage();

    std::string error;
    auto service = quelm::sim::loadSimService(timelinePath, audioPath, options, error);
    if (!service) {
        std::cerr << "quelm-sim-service: " << error << "\n";
        return 1;
    }

    httplib::Server server;
    // Times passed to the service are seconds since the server started, measured on the monotonic
    // clock.
    const auto started = std::chrono::steady_clock::now();
    auto handler = [&](const httplib::Request& req, httplib::Response& res) {
        // The request is copied into the service's own form, with the header pairs added one by
        // one.
        quelm::sim::RequestParts parts{req.method, req.target, {}, req.body};
        for (const auto& [k, v] : req.headers) parts.headers.emplace_back(k, v);
        const double now = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        auto answer = service->answer(parts, now);
        // One line per request on stderr, so a developer sees what the service made of it.
        std::string note = answer.status == 400 ? " " + answer.body : "";
        // An answer that heard audio shows the heard stretch, and this replaces the body shown for
        // a 400.
        if (answer.heardFrom)
            note = " heard " + std::to_string(*answer.heardFrom) + "-" + std::to_string(*answer.heardTo) + " s";
        // A transport error is logged as 504, the status it is finally answered with.
        std::fprintf(stderr, "%s %s -> %d%s\n", req.method.c_str(), req.path.c_str(),
                     answer.transportError ? 504 : answer.status, note.c_str());
        if (answer.transportError) {
            // Hold the answer past any client's time-out, so the client really times out;
            // a client still waiting after that gets a gateway time-out.
            std::this_thread::sleep_for(std::chrono::duration<double>(hang));
            res.status = 504;
            res.set_content(R"({"error":"timed out"})", "application/json");
            return;
        }
        // Latency and the answer's own delay add up: --latency 0.4 with a delay of 0.2 holds 0.6
        // s. Nothing sleeps when the sum is zero.
        if (latency + answer.delay > 0)
            std::this_thread::sleep_for(std::chrono::duration<double>(latency + answer.delay));
        res.status = answer.status;
        res.set_content(answer.body, "application/json");
    };
    // Registers the same handler for every method and any path, so the service decides what each
    // request means.
    for (const char* method : {"GET", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"}) {
        const std::string m = method;
        if (m == "GET") server.Get(".*", handler);
        else if (m == "POST") server.Post(".*", handler);
        else if (m == "PUT") server.Put(".*", handler);
        else if (m == "PATCH") server.Patch(".*", handler);
        else if (m == "DELETE") server.Delete(".*", handler);
        else server.Options(".*", handler);
    }
    // bind_to_any_port returns the port the system chose, or -1 on failure. A fixed port is
    // reported as itself once it is bound.
    const int bound = port == 0 ? server.bind_to_any_port("127.0.0.1") : (server.bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound < 0) {
        std::cerr << "quelm-sim-service: cannot listen on 127.0.0.1:" << port << "\n";
        return 1;
    }
    std::printf("listening on http://127.0.0.1:%d\n", bound);
    // Flushed at once, so a reader of a piped stdout sees the port line before requests are
    // served.
    std::fflush(stdout);
    // Blocks here serving requests until the server stops.
    return server.listen_after_bind() ? 0 : 1;
}
