// The converter program.
#include "app/program/program.h"
#include "platform/com/com_runtime.h"

int main(int argc, char** argv) {
    // COM stays initialised on the GUI thread until the process ends.
    CoInitialize(nullptr);
    zolvane::TApplication app(argc, argv);
    return zolvane::RunProgram();
}
