#pragma once

#include "options/menu.h"
#include "scene/Scene.h"
#include "viewer/frmMain.h"

#include <QString>

// The program put together: the shared state reset, the main window made (which builds the first
// terrain from startupMap), the options dialog made hidden, and the two connected. main(), the
// window tests and the benchmarks all start the program through this.
class TProgram {
public:
    explicit TProgram(const QString& startupMap = TSceneOptions().map);
    ~TProgram();
    TProgram(const TProgram&) = delete;
    TProgram& operator=(const TProgram&) = delete;

    TfrmGL& Window() { return window; }
    TForm1& Options() { return options; }

private:
    // The order of these members is what makes the program safe to make and to end: the shared
    // state is reset before the window builds the terrain into it; the dialog is made after the
    // window it stays above, and destroyed before it, so it is never left as the child of a
    // window that is gone (the window's destructor would otherwise delete it a second time).
    struct Reset {
        Reset();
    } reset;
    TfrmGL window;
    TForm1 options;
};
