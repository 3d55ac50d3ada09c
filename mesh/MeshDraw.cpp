// The mesh's only GL calls, apart from its geometry so that the writers and the builders need
// no GL.

#include "mesh/Mesh.h"

#include <GL/gl.h>

void TGLMesh1::Draw() const {
    // The options and arrays are read once: every gl call is opaque to the compiler, which
    // would otherwise reload each field after each call.
    const TMeshVertex* const vertices = Vertices.data();
    const TMeshFace* const faces = Faces.data();
    const std::int32_t count = FaceCount;
    const GLenum mode = DrawMode;
    const bool faceNormals = Smooth == 0, cornerNormals = Smooth == 1;
    const bool colors = UseColors != 0, texCoords = UseTexCoords != 0;
    for (std::int32_t i = 0; i < count; ++i) {
        const TMeshFace& face = faces[i];
        glBegin(mode);
        if (faceNormals) glNormal3fv(&face.Normal.X);
        for (const std::int32_t corner : face.Corners) {
            const TMeshVertex& v = vertices[corner];
            if (colors) glColor3f(v.Color.R, v.Color.G, v.Color.B);
            if (texCoords) glTexCoord2fv(&v.TexCoord.U);
            if (cornerNormals) glNormal3fv(&v.Normal.X);
            glVertex3fv(&v.Position.X);
        }
        glEnd();
    }
}
