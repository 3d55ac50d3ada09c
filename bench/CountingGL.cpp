// A GL that only counts the calls the mesh makes, so drawing can be timed without a driver.

#include <GL/gl.h>

#include <cstdint>

namespace counting_gl {
std::uint64_t calls = 0;
float sink = 0;
} // namespace counting_gl

using counting_gl::calls;
using counting_gl::sink;

extern "C" {
void glBegin(GLenum mode) {
    calls += 1 + (mode & 0);
}
void glEnd() {
    ++calls;
}
void glNormal3fv(const GLfloat* v) {
    ++calls, sink += v[0];
}
void glColor3f(GLfloat r, GLfloat, GLfloat) {
    ++calls, sink += r;
}
void glTexCoord2fv(const GLfloat* v) {
    ++calls, sink += v[0];
}
void glVertex3fv(const GLfloat* v) {
    ++calls, sink += v[0];
}
}
