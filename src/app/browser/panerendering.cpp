#include "panerendering.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QStringList>

#include <optional>

using namespace Qt::StringLiterals;

namespace Quillory {

namespace {

// The name of the renderer that an OpenGL context gets here, or nothing when none can be made.
std::optional<QString> openGlRendererName()
{
    QOpenGLContext context;
    if (!context.create())
        return std::nullopt;
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface))
        return std::nullopt;
    const auto *name = reinterpret_cast<const char *>(context.functions()->glGetString(GL_RENDERER));
    const QString renderer = name != nullptr ? QString::fromLatin1(name) : QString();
    context.doneCurrent();
    return renderer;
}

} // namespace

bool isSoftwareRasterizer(const QString &rendererName)
{
    static const QStringList softwareNames = {
        u"llvmpipe"_s,
        u"softpipe"_s,
        u"swrast"_s,
        u"software rasterizer"_s,     // Mesa's
        u"gdi generic"_s,             // Windows without a driver
        u"apple software renderer"_s, // macOS's fallback
        u"swiftshader"_s,             // what Chromium brings along
    };
    const QString name = rendererName.toLower();
    for (const QString &software : softwareNames) {
        if (name.contains(software))
            return true;
    }
    return false;
}

void choosePaneRendering()
{
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QSG_RHI_BACKEND"))
        return;
    // The offscreen and minimal platforms draw in memory whatever is asked.
    const QString platform = QGuiApplication::platformName();
    if (platform == u"offscreen"_s || platform == u"minimal"_s)
        return;
    const std::optional<QString> renderer = openGlRendererName();
    if (!renderer || isSoftwareRasterizer(*renderer))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

} // namespace Quillory
