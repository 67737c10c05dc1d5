// Measures the What's New window's content for a long feed: 300 releases with 6,000 items, decoded
// and shown, up to the first paint of the releases.
#include <benchmark/benchmark.h>

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtWidgets/QApplication>
#include <QtWidgets/QTextBrowser>

#include "ChangelogFeed.h"
#include "ChangelogView.h"
#include "support/QtBenchmarkMain.h"

namespace {

QByteArray longFeed()
{
    QJsonArray versions;
    for (int release = 300; release > 0; --release) {
        QJsonArray items;
        for (int item = 0; item < 20; ++item)
            items.append(QStringLiteral("Item %1 with **bold**, `code` and a [link](https://example.org/%2)").arg(item).arg(release));
        versions.append(QJsonObject { { "version", QStringLiteral("1.%1").arg(release) }, { "build", release },
            { "date", "2025-03-04" },
            { "sections", QJsonArray { QJsonObject { { "name", "Improved" }, { "type", "improved" }, { "items", items } } } } });
    }
    return QJsonDocument(QJsonObject { { "schema", 1 }, { "app", "tavlon" }, { "versions", versions } }).toJson();
}

void BM_ChangelogFirstPaint(benchmark::State& state)
{
    const QByteArray bytes = longFeed();
    for (auto _ : state) {
        orb::ChangelogView view(QUrl(QStringLiteral("https://example.org/none.json")));
        view.resize(480, 560);
        const auto feed = orb::ChangelogFeed::decode(bytes);
        view.showFeed(*feed);
        QPixmap canvas(view.size());
        view.render(&canvas); // the first paint lays out what is visible
        benchmark::DoNotOptimize(canvas);
    }
}
BENCHMARK(BM_ChangelogFirstPaint)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return tavlon::bench::runBenchmarks(argc, argv);
}
