#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QThreadPool>

namespace tavlon::testing {

// Lets every pool task of a review part finish and delivers what it posted to the main thread
// (a result posts once, and its handler may post once more).
inline void drainPool()
{
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

} // namespace tavlon::testing
