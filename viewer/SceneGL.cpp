#include "viewer/SceneGL.h"

#include "scene/Scene.h"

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

bool SceneContextAvailable() {
    QOffscreenSurface surface;
    surface.setFormat(SceneSurfaceFormat());
    surface.create();
    QOpenGLContext context;
    context.setFormat(SceneSurfaceFormat());
    if (!surface.isValid() || !context.create() || !context.makeCurrent(&surface)) return false;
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
    for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError())
        outOfMemory = outOfMemory || e == GL_OUT_OF_MEMORY;
    return outOfMemory;
}

void InitRenderState() {
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHT0);
    glEnable(GL_COLOR_MATERIAL);
    glDisable(GL_NORMALIZE);
}

void InitSceneContext() {
    glClearColor(0, 0, 0, 1);
    InitRenderState();
    ApplyLighting();
}

void SetupCamera(int w, int h) {
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // A drawing area of no height keeps the aspect finite.
    gluPerspective(45, double(w) / std::max(h, 1), 0.5, 30);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(0, 0, -Distance);
    glEnable(GL_COLOR_MATERIAL);
    glEnable(GL_LIGHT0);
    glEnable(GL_CULL_FACE);
}

void DrawScene() {
    DrawSceneWithLight(std::nullopt);
}

void DrawSceneWithLight(const std::optional<TVector3f>& light) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glPushMatrix();
    glRotatef(RotX, 1, 0, 0);
    glRotatef(RotY, 0, 1, 0);
    if (light) {
        const GLfloat position[4] = {light->X, light->Y, light->Z, 0};
        glLightfv(GL_LIGHT0, GL_POSITION, position);
    }
    if (Terrain) Terrain->Draw();
    glPopMatrix();
}

void ApplyLighting() {
    if (Lighting)
        glEnable(GL_LIGHTING);
    else
        glDisable(GL_LIGHTING);
}
