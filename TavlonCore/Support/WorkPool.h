#pragma once

class QThreadPool;

namespace tavlon {

// The pool every long piece of the application's work runs on: loads, comparisons, scans, searches,
// copies, saves' checks. It is not Qt's global pool on purpose: Qt's painting cuts a large fill, an
// image conversion or a smooth scaling into pieces, runs them on the global pool and waits for them
// on the main thread. Were our work there, a pool whose threads are all busy with a long load would
// hold every paint of a window until the load ended. As many threads as the machine runs at once.
QThreadPool* workPool();

// Waits until the work pool and Qt's global pool have no task left, at most `milliseconds` in all
// (-1: as long as it takes). True when both are idle.
bool waitForBackgroundPools(int milliseconds);

} // namespace tavlon
