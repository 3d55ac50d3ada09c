#include "app/Program.h"

#include "platform/Application.h"
#include "scene/Scene.h"

TProgram::Reset::Reset() {
    ResetScene();
}

TProgram::TProgram(const QString& startupMap) : window(startupMap), options(&window) {
    frmGL = &window;
    Form1 = &options;
    QObject::connect(&window, &TfrmGL::OptionsRequested, &options,
                     [this] { Guarded([this] { options.ShowOptions(); }); });
    // Loaded after the drop is answered: the drag source waits for the answer, and a bad file's
    // message box would keep it waiting until OK.
    QObject::connect(
        &window, &TfrmGL::MapDropped, &options,
        [this](const QString& path) { Guarded([&] { options.OpenMap(path); }); },
        Qt::QueuedConnection);
    QObject::connect(&options, &TForm1::TerrainChanged, &window, &TfrmGL::RequestRepaint);
}

TProgram::~TProgram() {
    frmGL = nullptr;
    Form1 = nullptr;
}
