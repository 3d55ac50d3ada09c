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
    struct Reset {
        Reset();
    } reset;
    TfrmGL window;
    TForm1 options;
};
