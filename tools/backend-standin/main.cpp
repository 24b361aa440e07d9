// quelm-backend-standin: serves the backend stand-in on 127.0.0.1 until interrupted, so
// the program can run against it (QUELM_BACKEND_URL / QUELM_BACKEND_KEY) without an account.

#include "backend-standin/BackendStandin.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    int port = 54321;
    quelm::BackendStandin::Options options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
            port = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--key") == 0 && i + 1 < argc) {
            options.publishableKey = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--port P] [--key PUBLISHABLE_KEY]\n", argv[0]);
            return 2;
        }
    }

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Blocked before the server's threads start, so they inherit the mask and sigwait gets them.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    quelm::BackendStandin standin(options);
    if (!standin.start(port)) {
        std::fprintf(stderr, "quelm-backend-standin: can't listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    std::printf("Backend stand-in at %s\n", standin.url().c_str());
    std::printf("  QUELM_BACKEND_URL=%s QUELM_BACKEND_KEY=%s\n", standin.url().c_str(),
                standin.publishableKey().c_str());
    std::fflush(stdout);

    int received = 0;
    sigwait(&signals, &received);
    standin.stop();
    return 0;
}
