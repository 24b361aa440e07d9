// A launch of the app as far as the single-instance claim goes, for tests that start
// several at once: it makes the same claim the app makes, says how it went on its
// standard output, and, when it became the running instance, prints what later
// launches hand it until its standard input closes.
//
// Output: "ready" once started. It claims after a line on standard input; when the
// line names a file, it first says "waiting" and waits for a shared lock on that file,
// so that launches held back by one exclusive lock all claim the moment it goes. Then
// one of
// "primary <socket path>", "handed", "busy" or "alone"; then "message: <text>" lines.
#include "ui/SingleInstance.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

int main(int argc, char** argv) {
    using quelm::SingleInstance;
    QCoreApplication app(argc, argv);
    const QStringList handOver{argc > 1 ? QString::fromLocal8Bit(argv[1]) : SingleInstance::activateMessage()};

    std::puts("ready");
    std::fflush(stdout);
    char go[4096];
    if (!std::fgets(go, sizeof go, stdin)) return 2;
    const QByteArray barrier = QByteArray(go).trimmed();
    if (!barrier.isEmpty()) {
        const int fd = ::open(barrier.constData(), O_RDONLY | O_CLOEXEC);
        std::puts("waiting");
        std::fflush(stdout);
        if (fd < 0 || ::flock(fd, LOCK_SH) != 0) return 2;
        ::close(fd);
    }

    const QString path = SingleInstance::socketPath(QStringLiteral("quelm"));
    SingleInstance instance(path);
    switch (instance.claim(handOver)) {
    case SingleInstance::Claim::handedOver:
        std::puts("handed");
        return 0;
    case SingleInstance::Claim::otherRunning:
        std::puts("busy");
        return 1;
    case SingleInstance::Claim::unavailable:
        std::puts("alone");
        return 0;
    case SingleInstance::Claim::primary:
        std::printf("primary %s\n", path.toLocal8Bit().constData());
        std::fflush(stdout);
        break;
    }
    QObject::connect(&instance, &SingleInstance::messageReceived, [](const QString& m) {
        std::printf("message: %s\n", m.toLocal8Bit().constData());
        std::fflush(stdout);
    });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) app.quit();
    });
    return app.exec();
}
