// Measures what the gallery sheet lists for one keystroke of a search: a 5,000-item theme
// catalog, narrowed by appearance and a search text. The goal is under 5 ms a keystroke.
#include <benchmark/benchmark.h>

#include "Preferences/GalleryBrowserView.h"

namespace {

tavlon::GalleryCatalog bigCatalog()
{
    tavlon::GalleryCatalog catalog;
    for (int index = 0; index < 5000; ++index) {
        tavlon::GalleryCatalog::Item item;
        item.id = QStringLiteral("theme-%1").arg(index);
        item.name = QStringLiteral("Harbor Theme %1").arg(index);
        item.summary
            = QStringLiteral("A calm %1 theme with muted keywords and warm strings").arg(index % 2 ? "dark" : "light");
        item.author = QStringLiteral("Author %1").arg(index % 97);
        item.file = QStringLiteral("themes/theme-%1.json").arg(index);
        item.appearance = index % 2 ? QStringLiteral("dark") : QStringLiteral("light");
        catalog.items.push_back(item);
    }
    return catalog;
}

void BM_GalleryVisibleItems(benchmark::State& state)
{
    const std::optional<tavlon::GalleryCatalog> catalog = bigCatalog();
    // Made once per catalog by the sheet.
    const QStringList texts = tavlon::gallerySearchTexts(*catalog);
    const QStringList searches { QStringLiteral("w"), QStringLiteral("wa"), QStringLiteral("war"),
        QStringLiteral("author 4"), QStringLiteral("theme 49") };
    qsizetype next = 0;
    for (auto _ : state) {
        auto items = tavlon::visibleGalleryItems(catalog, tavlon::GalleryCatalog::Kind::themes, QStringLiteral("dark"),
            searches[next++ % searches.size()], &texts);
        benchmark::DoNotOptimize(items);
    }
}
BENCHMARK(BM_GalleryVisibleItems)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
