#pragma once

#include <QString>

namespace Quillory {

// Whether an OpenGL renderer, by the name its driver gives (GL_RENDERER), draws on the processor:
// Mesa's llvmpipe, softpipe and swrast, and the rasterizers of Windows and macOS that stand in for a
// missing driver.
bool isSoftwareRasterizer(const QString &rendererName);

// Chooses how the pane's frames reach the screen. Qt draws the pane with OpenGL by default, and on
// each frame the page sends it composes the whole window anew: a few milliseconds on a graphics card,
// but 8 to 15 ms on a rasterizer that runs on the processor (a virtual machine, a remote desktop, a
// machine without a driver), on the window's thread, where every call into the page waits for it. On
// such a rasterizer, and where no OpenGL context can be made, the pane is drawn by Qt's software
// renderer, which paints only what changed. A user's own QT_QUICK_BACKEND or QSG_RHI_BACKEND is kept.
// Call it once the application object exists and before the first view is made.
void choosePaneRendering();

} // namespace Quillory
