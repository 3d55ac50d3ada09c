/*
 * Defines immediate-mode GL functions under their C names, so that code linked with them appends
 * its calls to one shared list, in order; Reset empties it between recordings.
 */
#include "RecordingGL.h"

#include <GL/gl.h>

namespace recording_gl {

std::vector<Call>& Calls() {
    static std::vector<Call> calls;
    return calls;
}

void Reset() {
    Calls().clear();
}

} // namespace recording_gl

using recording_gl::Calls;

extern "C" {
void glBegin(GLenum mode) {
    Calls().push_back({"begin", {double(mode)}});
}
void glEnd() {
    Calls().push_back({"end", {}});
}
void glNormal3fv(const GLfloat* v) {
    // The values are copied now, since the caller may reuse the array.
    Calls().push_back({"normal", {v[0], v[1], v[2]}});
}
void glColor3f(GLfloat r, GLfloat g, GLfloat b) {
    Calls().push_back({"color", {r, g, b}});
}
void glTexCoord2fv(const GLfloat* v) {
    Calls().push_back({"texcoord", {v[0], v[1]}});
}
void glVertex3fv(const GLfloat* v) {
    Calls().push_back({"vertex", {v[0], v[1], v[2]}});
}
}
