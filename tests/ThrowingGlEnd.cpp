// Preloaded before the GL library: the first glEnd throws std::bad_alloc, as the driver's shader
// compiler does when memory runs out in the middle of a frame; later calls do nothing.

#include <new>

extern "C" void glEnd() {
    static bool thrown = false;
    if (thrown) return;
    thrown = true;
    throw std::bad_alloc();
}
