/*
 * Runs the viewer's event loop; the application object is built before the windows and outlives
 * them.
 */
#include "platform/Application.h"
#include "viewer/frmMain.h"
#include "options/menu.h"

int main(int argc, char** argv) {
    TApplication application(argc, argv);
    TfrmGL mainWindow;
    TForm1 options(&mainWindow);
    mainWindow.showMaximized();
    return application.exec();
}
