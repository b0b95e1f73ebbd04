// The program tests' main: COM on the GUI thread and the program's own application object, so
// exceptions leaving handlers are caught as in the program.
#include <gtest/gtest.h>

#include "app/program/program.h"
#include "platform/com/com_runtime.h"

int main(int argc, char** argv) {
    // The test list is read at build time without the tests' environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    CoInitialize(nullptr);
    zolvane::TApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
