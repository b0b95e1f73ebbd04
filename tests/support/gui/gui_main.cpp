// The GUI test programs' main: one QApplication for the whole binary.
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // The test list is read at build time without the tests' environment: default to the
    // display-less platform there too.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
