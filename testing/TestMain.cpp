// main() for the Qt test executables: creates the application object the code under test
// expects (a QApplication for widget tests), then runs every GoogleTest case.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QThreadPool>
#include <QtWidgets/QApplication>

#include <cstdlib>
#include <memory>

#include "Support/WorkPool.h"

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    // Widget tests need a QApplication; core tests are content with the lighter QCoreApplication.
    std::unique_ptr<QCoreApplication> app;
    if (qEnvironmentVariableIsSet("TAVLON_TEST_CORE_ONLY"))
        app = std::make_unique<QCoreApplication>(argc, argv);
    else
        app = std::make_unique<QApplication>(argc, argv);
    // A pool as narrow as a 2-CPU machine's (TAVLON_TEST_POOL_THREADS=2, or 1) shows work that waits
    // on other work queued to the same pool.
    if (const int threads = qEnvironmentVariableIntValue("TAVLON_TEST_POOL_THREADS"); threads > 0) {
        tavlon::workPool()->setMaxThreadCount(threads);
        QThreadPool::globalInstance()->setMaxThreadCount(threads);
    }
    const int result = RUN_ALL_TESTS();
    // Work a test left on the pool (a layout measured ahead, a highlight) may use fonts and the
    // application object: it ends while they are whole, as the application itself waits at quit.
    // The pool's own wait comes only in QCoreApplication's destructor, after the GUI parts are gone.
    tavlon::waitForBackgroundPools(-1);
    return result;
}
