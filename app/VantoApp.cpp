#include "VantoApp.h"

#include <QApplication>
#include <QMainWindow>

namespace quorvane {

int VantoApp::main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName("Quorvane");
    QMainWindow window;
    window.setWindowTitle("Quorvane");
    window.resize(960, 640);
    window.show();
    return QApplication::exec();
}

}  // namespace quorvane
