// Measures the atomic JSON writer on a store-sized document.
#include <benchmark/benchmark.h>

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>

#include "Support/AtomicFile.h"

// Builds an object with range(0) left/right path pairs once, then times repeated writes of it to
// one path in a temporary directory, so the first write finds no file there.
static void BM_WriteJsonAtomically(benchmark::State& state)
{
    QTemporaryDir dir;
    QJsonArray entries;
    for (int i = 0; i < state.range(0); ++i)
        entries.append(QJsonObject{{QStringLiteral("left"), QStringLiteral("/tmp/a%1").arg(i)},
                                   {QStringLiteral("right"), QStringLiteral("/tmp/b%1").arg(i)}});
    const QJsonDocument document(QJsonObject{{QStringLiteral("entries"), entries}});
    const QString path = dir.filePath(QStringLiteral("store.json"));
    for (auto _ : state)
        benchmark::DoNotOptimize(tavlon::writeJsonAtomically(path, document).has_value());
}
// Runs with 10 and 1000 entries, which separates fixed cost from cost per entry.
BENCHMARK(BM_WriteJsonAtomically)->Arg(10)->Arg(1000);

BENCHMARK_MAIN();
