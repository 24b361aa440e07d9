/*
 * Checks how RendererChoice picks a renderer. choose() maps the known software rasterizer names,
 * and the absence of any OpenGL renderer string, to software, and real or virtual GPUs to openGL.
 * apply() reports fromEnvironment when QT_QUICK_BACKEND or QSG_RHI_BACKEND is set.
 */
#include "ui/RendererChoice.h"

#include <gtest/gtest.h>

namespace quelm {
namespace {

TEST(RendererChoice, SoftwareOpenGLIsLeftForTheSoftwareRenderer) {
    using R = RendererChoice::Renderer;
    struct Case {
        std::optional<QString> glRenderer;
        R expected;
    };
    for (const Case& c : {
             Case{QStringLiteral("llvmpipe (LLVM 15.0.6, 256 bits)"), R::software},
             Case{QStringLiteral("softpipe"), R::software},
             Case{QStringLiteral("Software Rasterizer"), R::software},
             Case{QStringLiteral("Mesa DRI swrast"), R::software},
             Case{std::nullopt, R::software},  // no OpenGL at all
             Case{QStringLiteral("Mesa Intel(R) UHD Graphics 620 (KBL GT2)"), R::openGL},
             Case{QStringLiteral("AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)"), R::openGL},
             Case{QStringLiteral("NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2"), R::openGL},
             Case{QStringLiteral("virgl"), R::openGL},  // a VM's GPU passed through
         }) {
        // value_or("none") labels a failure of the nullopt case.
        EXPECT_EQ(RendererChoice::choose(c.glRenderer), c.expected) << c.glRenderer.value_or("none").toStdString();
    }
}

// A renderer named by hand is kept: nothing is asked, nothing is set.
TEST(RendererChoice, TheEnvironmentDecidesWhenItNamesARenderer) {
    // Each variable is set alone and unset at the end of its iteration, so the second case and
    // later tests do not inherit the first.
    for (const char* variable : {"QT_QUICK_BACKEND", "QSG_RHI_BACKEND"}) {
        qputenv(variable, "software");
        // The constructor takes a mutable argv, so the program name lives in a writable array,
        // with argc 1 and a null terminator.
        char name[] = "quelm";
        char* argv[] = {name, nullptr};
        RendererChoice choice(1, argv);
        EXPECT_EQ(choice.apply(), RendererChoice::Renderer::fromEnvironment) << variable;
        qunsetenv(variable);
    }
}

}  // namespace
}  // namespace quelm
