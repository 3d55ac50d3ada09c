/*
 * Prepares fixed-function OpenGL contexts and draws the terrain in them, passing state from call
 * to call through the current context alone. InitFrameContext sets a new context's lasting state,
 * and SetupFrameCamera leaves the modelview matrix current at the view's distance. DrawFrame turns
 * the terrain on top of that matrix, so it relies on both having run in the same context.
 */
#include "render/Frame.h"

#include "render/ReliefPaint.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>

QSurfaceFormat SceneSurfaceFormat() {
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    format.setRedBufferSize(8);
    format.setGreenBufferSize(8);
    format.setBlueBufferSize(8);
    format.setDepthBufferSize(24);
    return format;
}

bool SceneContextAvailable(const std::function<void(bool)>& surfaceMade) {
    QOffscreenSurface surface;
    surface.setFormat(SceneSurfaceFormat());
    surface.create();
    if (surfaceMade) surfaceMade(surface.isValid());
    if (!surface.isValid()) return false;
    QOpenGLContext context;
    context.setFormat(SceneSurfaceFormat());
    if (!context.create() || !context.makeCurrent(&surface)) return false;
    context.doneCurrent();
    return true;
}

bool FramebufferComplete() {
    QOpenGLContext* context = QOpenGLContext::currentContext();
    return context && context->functions()->glCheckFramebufferStatus(GL_FRAMEBUFFER) ==
                          GL_FRAMEBUFFER_COMPLETE;
}

bool GLRanOutOfMemory() {
    bool outOfMemory = false;
    // glGetError hands back one flag at a time, so the loop runs on after a match to clear the
    // rest.
    for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError())
        outOfMemory = outOfMemory || e == GL_OUT_OF_MEMORY;
    return outOfMemory;
}

void InitRenderState() {
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHT0);
    glEnable(GL_COLOR_MATERIAL);
    // The camera and DrawFrame only translate and rotate the modelview matrix, so unit normals
    // keep their length without it.
    glDisable(GL_NORMALIZE);
}

void InitFrameContext(const TView& view) {
    glClearColor(0, 0, 0, 1);
    InitRenderState();
    ApplyLighting(view.lighting);
}

void ApplyLighting(bool lighting) {
    if (lighting)
        glEnable(GL_LIGHTING);
    else
        glDisable(GL_LIGHTING);
}

void SetupFrameCamera(int w, int h, const TView& view) {
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // A drawing area of no height keeps the aspect finite.
    gluPerspective(45, double(w) / std::max(h, 1), 0.5, 30);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(0, 0, -view.distance);
    glEnable(GL_COLOR_MATERIAL);
    glEnable(GL_LIGHT0);
    glEnable(GL_CULL_FACE);
}

void DrawFrame(const TGLMesh1* terrain, const TView& view) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The push and pop keep one frame's angles from adding to the next.
    glPushMatrix();
    glRotatef(view.tilt, 1, 0, 0);
    glRotatef(view.spin, 0, 1, 0);
    // GL transforms a light's position by the modelview matrix of the moment, so setting it after
    // the rotations makes the light turn with the terrain; the fourth value, 0, makes it a
    // direction. Without a light in the view, light 0 keeps its last position.
    if (view.light) {
        const GLfloat position[4] = {view.light->X, view.light->Y, view.light->Z, 0};
        glLightfv(GL_LIGHT0, GL_POSITION, position);
    }
    if (terrain) terrain->Draw();
    if (terrain && view.contours) DrawContours(*view.contours);
    glPopMatrix();
}
