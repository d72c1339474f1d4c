// The windowed application. For now the least the program entry needs: a window
// titled "Quorvane" whose event loop runs until it is closed.
#ifndef QUORVANE_VANTO_APP_H
#define QUORVANE_VANTO_APP_H

namespace quorvane {

struct VantoApp {
    // Runs the application's event loop on this thread; returns when it ends.
    static int main(int argc, char** argv);
};

}  // namespace quorvane

#endif
