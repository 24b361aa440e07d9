/*
 * Chooses the Qt Quick graphics API by having a forked child make an offscreen OpenGL context and
 * report its GL_RENDERER through a pipe. The constructor forks and returns at once. apply() later
 * waits for the answer, reaps the child and sets the API. The destructor kills and reaps a child
 * whose answer was never read. Nothing is forked when the environment already names a renderer.
 */
#include "ui/RendererChoice.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <cerrno>
#include <csignal>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quelm {

namespace {

// Long enough for a loaded machine to start a Qt program and an OpenGL driver.
constexpr int answerLimitMs = 3000;
// The child's answer: "gl " and the GL_RENDERER, or "none".
constexpr char glPrefix[] = "gl ";

// Keeps writing until the whole text is out, since a pipe write may take only part of it; an
// interrupted write is retried, and any other failure gives up quietly.
void writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

RendererChoice::RendererChoice(int argc, char** argv) {
    if (setByEnvironment()) return;
    int fds[2];
    // Both ends close on exec. If the pipe or the fork fails, no child exists and apply() leaves
    // Qt's default in place.
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return;
    }
    if (pid == 0) {
        ::close(fds[0]);
        // What a probe that finds no OpenGL has to say is no news to the user.
        if (const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC); null >= 0) ::dup2(null, STDERR_FILENO);
        // QGuiApplication takes argc by reference and may change it, so it gets a local copy.
        int childArgc = argc;
        QGuiApplication app(childArgc, argv);
        const std::optional<QString> renderer = openGLRenderer();
        writeAll(fds[1], renderer ? glPrefix + renderer->toStdString() : std::string("none"));
        // Nothing of the parent's is the child's to tidy up.
        ::_exit(0);
    }
    ::close(fds[1]);
    // The parent has closed its write end, so once the child exits a read returns end of file
    // instead of waiting.
    child_ = pid;
    pipe_ = fds[0];
}

RendererChoice::~RendererChoice() {
    // A child not yet reaped by answer() is killed first, so the waitpid in reap() does not wait
    // on a slow driver.
    if (child_ > 0) ::kill(child_, SIGKILL);
    reap();
}

void RendererChoice::reap() {
    if (pipe_ >= 0) ::close(pipe_);
    pipe_ = -1;
    if (child_ > 0) {
        while (::waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    child_ = -1;
}

std::optional<std::optional<QString>> RendererChoice::answer() {
    if (pipe_ < 0) return std::nullopt;
    std::string text;
    QElapsedTimer clock;
    clock.start();
    bool ended = false;
    while (!ended) {
        // The limit covers the whole answer, not each read: with 1200 ms already spent, the next
        // poll waits at most 1800 ms.
        const int left = answerLimitMs - static_cast<int>(clock.elapsed());
        if (left <= 0) break;
        pollfd p{pipe_, POLLIN, 0};
        const int ready = ::poll(&p, 1, left);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char buffer[256];
        const ssize_t n = ::read(pipe_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // A read of zero bytes means the child has closed the pipe by exiting, which ends the
        // answer.
        if (n <= 0) ended = true;
        else text.append(buffer, static_cast<std::size_t>(n));
    }
    // On timeout the child is killed and no answer is reported, which apply() treats as Qt's
    // default.
    if (!ended) {
        ::kill(child_, SIGKILL);
        reap();
        return std::nullopt;
    }
    reap();
    if (text == "none") return std::optional<QString>();
    // "gl llvmpipe (LLVM 15.0.6, 256 bits)" loses its three-character prefix and leaves "llvmpipe
    // (LLVM 15.0.6, 256 bits)".
    if (text.rfind(glPrefix, 0) == 0) return std::optional(QString::fromStdString(text.substr(sizeof glPrefix - 1)));
    // The child died before it could tell (a driver that crashes is no driver to draw with).
    return std::optional<QString>();
}

bool RendererChoice::setByEnvironment() {
    return !qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") || !qEnvironmentVariableIsEmpty("QMLSCENE_DEVICE") ||
           !qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND");
}

bool RendererChoice::isSoftwareRasteriser(const QString& glRenderer) {
    // Mesa names them so: "llvmpipe (LLVM 15.0.6, 256 bits)", "softpipe", and swrast
    // "Software Rasterizer".
    for (const char* name : {"llvmpipe", "softpipe", "swrast", "software rasterizer"})
        if (glRenderer.contains(QLatin1String(name), Qt::CaseInsensitive)) return true;
    return false;
}

RendererChoice::Renderer RendererChoice::choose(const std::optional<QString>& glRenderer) {
    if (!glRenderer || isSoftwareRasteriser(*glRenderer)) return Renderer::software;
    return Renderer::openGL;
}

std::optional<QString> RendererChoice::openGLRenderer() {
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    if (!surface.isValid() || !context.create() || !context.makeCurrent(&surface)) return std::nullopt;
    // glGetString returns unsigned bytes, possibly null; a null name reports no renderer, and the
    // context is still released.
    const auto* name = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    std::optional<QString> renderer;
    if (name) renderer = QString::fromLatin1(name);
    context.doneCurrent();
    return renderer;
}

RendererChoice::Renderer RendererChoice::apply() {
    if (setByEnvironment()) return Renderer::fromEnvironment;
    const auto said = answer();
    // A failed pipe or fork also ends up here, because answer() then has no child to ask.
    if (!said) return Renderer::openGL;  // no answer in time: Qt's own default
    const Renderer renderer = choose(*said);
    QQuickWindow::setGraphicsApi(renderer == Renderer::software ? QSGRendererInterface::Software
                                                                : QSGRendererInterface::OpenGL);
    return renderer;
}

}  // namespace quelm
