#ifndef APPTESTMAIN_H
#define APPTESTMAIN_H

#include "assetbundle.h"
#include "caliapp.h"

#include <QtTest>

// The test's main() in the running application, as QTEST_MAIN is for a plain QApplication:
// the embedded pictures registered and CaliApp as the application object, with its main window,
// tool box and camera link, for the test to drive.
#define QUILLMERA_APP_TEST_MAIN(TestObject)                                                        \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        AssetBundle assets;                                                                        \
        CaliApp app(argc, argv);                                                                   \
        TestObject test;                                                                           \
        return QTest::qExec(&test, argc, argv);                                                    \
    }

#endif // APPTESTMAIN_H
