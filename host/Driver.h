#pragma once

// Keeps the GL drivers loaded now (Mesa's DRI megadriver, its gallium library) in the process
// until it ends. Mesa keeps caches in the driver's own globals for the process's life; when
// closing the display unloads the driver first, they remain allocated with nothing pointing at
// them, which LeakSanitizer reports as leaks of an unknown module, and the unload costs time at
// exit for nothing.
void KeepGLDriversLoaded();
