#pragma once

#include <QString>

#include <optional>

#include <sys/types.h>

namespace quelm {

// Which of Qt Quick's renderers draws the window. With a GPU it is OpenGL. When OpenGL
// is drawn by the processor (Mesa's llvmpipe, softpipe or swrast: a VM, a remote
// desktop, CI) or missing, it is Qt Quick's software renderer, which repaints only what
// changed where software OpenGL rasterises the whole window for every frame.
//
// What draws OpenGL is asked in a short-lived child process: a software rasteriser,
// once loaded, would keep some 50 MB resident in Quelm for nothing.
class RendererChoice {
public:
    enum class Renderer { openGL, software, fromEnvironment };

    // Starts asking, unless the environment names a renderer. Call before the
    // QGuiApplication exists: the child makes its own from the same arguments.
    RendererChoice(int argc, char** argv);
    ~RendererChoice();
    RendererChoice(const RendererChoice&) = delete;
    RendererChoice& operator=(const RendererChoice&) = delete;

    // Waits for the answer (a few tenths of a second at most, usually done by then) and
    // sets the renderer: before the first window. Without an answer Qt's default stays.
    Renderer apply();

    // The renderer for what OpenGL reports as its GL_RENDERER; nothing means no OpenGL.
    static Renderer choose(const std::optional<QString>& glRenderer);
    // Whether a GL_RENDERER names one of Mesa's software rasterisers.
    static bool isSoftwareRasteriser(const QString& glRenderer);
    // GL_RENDERER of an offscreen OpenGL context; nothing when none can be made. Needs a
    // QGuiApplication, and loads the OpenGL driver into this process.
    static std::optional<QString> openGLRenderer();
    // Whether the environment names a renderer (QT_QUICK_BACKEND, QSG_RHI_BACKEND).
    static bool setByEnvironment();

private:
    // What the child said: the GL_RENDERER, "" for no OpenGL; nothing without an answer.
    std::optional<std::optional<QString>> answer();
    void reap();

    pid_t child_ = -1;
    int pipe_ = -1;
};

}  // namespace quelm
