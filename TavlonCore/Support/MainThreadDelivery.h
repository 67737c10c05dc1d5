#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QThreadPool>

#include <utility>

#include "Support/WorkPool.h"

namespace tavlon {

// Runs `work()` on the work pool and hands its result to `deliver(result)` on the main
// thread, but only while `context` still exists: a result that arrives after its owner went is
// dropped. Unlike a BackgroundTaskSlot nothing here cancels: the owner decides on delivery whether
// the result still counts (a generation number, a selection that moved on). Both callables are
// copied, so they hold copies of what they use, never the owner.
template <class Work, class Deliver> void runThenDeliver(QObject* context, Work work, Deliver deliver)
{
    QPointer<QObject> weak(context);
    workPool()->start([weak, work, deliver]() mutable {
        auto result = work();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, deliver, result]() mutable {
                if (weak)
                    deliver(std::move(result));
            },
            Qt::QueuedConnection);
    });
}

} // namespace tavlon
