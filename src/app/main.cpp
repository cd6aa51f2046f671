// The editor takes no command-line arguments; file names given there are
// not opened.
#include "quorvelapp.h"

int main(int argc, char** argv) {
    CQuorvelApp app(argc, argv);
    app.InitInstance();
    return 0;
}
