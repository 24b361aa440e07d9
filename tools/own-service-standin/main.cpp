// quelm-own-service-standin: the user's own servers (transcription, chat
// completions, LibreTranslate) as one HTTP server on 127.0.0.1, answering from a
// recording's timeline.
#include "tools/own-service-standin/StandinHttpClient.h"

#include <cstdlib>
#include <iostream>

// Each flag takes the following argument as its value, and v is null when the flag is the last
// argument, so a flag given without a value falls through to the usage branch.
int main(int argc, char** argv) {
    std::string timeline, audio;
    int port = 0;
    quelm::standin::OwnServiceStandin::Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--timeline" && v) timeline = argv[++i];
        else if (arg == "--audio" && v) audio = argv[++i];
        else if (arg == "--port" && v) port = std::atoi(argv[++i]);
        else {
            // Any unknown argument, or a known flag without a value, prints the usage and ends
            // with status 2.
            std::cerr << "usage: quelm-own-service-standin --timeline T.json --audio A.wav [--port P]\n"
                         "Answers POST /v1/audio/transcriptions, /v1/chat/completions and /translate on\n"
                         "127.0.0.1. A key, when wanted, comes from STANDIN_KEY (and STANDIN_LIBRE_KEY),\n"
                         "never from the command line.\n";
            return 2;
        }
    }
    if (timeline.empty() || audio.empty()) return main(1, argv);
    // The keys come only from the environment; an unset variable leaves the option at its default.
    if (const char* k = std::getenv("STANDIN_KEY")) options.key = k;
    if (const char* k = std::getenv("STANDIN_LIBRE_KEY")) options.libreKey = k;
    std::string error;
    auto standin = quelm::standin::loadStandin(timeline, audio, options, error);
    if (!standin) {
        std::cerr << "quelm-own-service-standin: " << error << "\n";
        return 1;
    }
    quelm::standin::StandinServer server(standin);
    // listen serves on this thread and returns only once serving ends, so a false result means the
    // server could not listen on the port at all.
    if (!server.listen(port)) {
        std::cerr << "quelm-own-service-standin: cannot listen on 127.0.0.1:" << port << "\n";
        return 1;
    }
    return 0;
}
