#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QThreadPool>

#include "Support/WorkPool.h"

namespace tavlon::testing {

// Lets every pool task of a review part finish and delivers what it posted to the main thread
// (a result posts once, and its handler may post once more).
inline void drainPool()
{
    tavlon::workPool()->waitForDone();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

} // namespace tavlon::testing
