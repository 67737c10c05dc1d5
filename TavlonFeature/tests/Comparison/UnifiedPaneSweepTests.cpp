// The unified pane as the user drives it, against a plain model of the comparison: generated pairs
// of files (non-ASCII text, tabs, blank lines, CRLF endings, a last line without an ending) are
// compared, then a generated sequence of steps (folds closing and opening, swaps, reloads of
// rewritten files, layout switches, wrapping, change steps) is played. After every step:
//   - the pane shows the model's present document, its blocks and its current change, never those
//     of an earlier comparison;
//   - with the folds open, the rows are git's full listing of the pair (`git diff --no-index`);
//   - a generated selection copies exactly the selected part of the rows' lines, each line the
//     file's own text of its side, fold bands giving nothing and no line next to one lost.
#include "../Comparison/ComparisonModelFixture.h"
#include "../Comparison/GitOutput.h"

#include "Comparison/UnifiedDiffBridge.h"
#include "Comparison/UnifiedDiffInputs.h"
#include "Panes/DiffTextView.h"
#include "Panes/SearchHighlight.h"
#include "Panes/UnifiedPaneView.h"
#include "Panes/UnifiedRulerView.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>

#include <iostream>
#include <random>
#include <set>

namespace tavlon {
namespace {

class UnifiedPaneSweep : public testing::ComparisonModelTest { };

// One line of a file as the user reads it: the text without its ending.
QStringList fileLines(const QByteArray& bytes)
{
    QStringList lines;
    if (bytes.isEmpty())
        return lines;
    QList<QByteArray> parts = bytes.split('\n');
    if (bytes.endsWith('\n'))
        parts.removeLast();
    for (QByteArray part : parts) {
        if (part.endsWith('\r'))
            part.chop(1);
        lines.append(QString::fromUtf8(part));
    }
    return lines;
}

// git's listing of the whole pair: one entry per line, ' ' unchanged, '-' removed, '+' added, with
// the line's text as the file holds it (without its ending).
struct Listed {
    char kind = ' ';
    QString text;
    friend bool operator==(const Listed&, const Listed&) = default;
    friend void PrintTo(const Listed& listed, std::ostream* out) { *out << listed.kind << listed.text.toStdString(); }
};

// What a listing says of a pair, however its changes are placed among equal lines (git and the
// comparison may slide a change past lines equal to its own in either direction): each file's
// lines in order, and how many lines are removed and added.
struct ListingSides {
    QStringList before;
    QStringList after;
    int removed = 0;
    int added = 0;
    friend bool operator==(const ListingSides&, const ListingSides&) = default;
    friend void PrintTo(const ListingSides& sides, std::ostream* out)
    {
        *out << sides.removed << " removed, " << sides.added << " added\nbefore:\n"
             << sides.before.join('\n').toStdString() << "\nafter:\n" << sides.after.join('\n').toStdString();
    }
};

ListingSides sidesOf(const std::vector<Listed>& listing)
{
    ListingSides sides;
    for (const Listed& line : listing) {
        if (line.kind != '+')
            sides.before.append(line.text);
        if (line.kind != '-')
            sides.after.append(line.text);
        sides.removed += line.kind == '-';
        sides.added += line.kind == '+';
    }
    return sides;
}

std::vector<Listed> gitListing(const QString& folder, const QByteArray& left, const QByteArray& right)
{
    for (const auto& [name, bytes] : { std::pair { "git-left.txt", left }, std::pair { "git-right.txt", right } }) {
        QFile file(folder + '/' + name);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            return {};
    }
    const QByteArray patch = testing::gitOutput({ QStringLiteral("diff"), QStringLiteral("--no-index"), QStringLiteral("--no-color"),
                                        QStringLiteral("--no-ext-diff"), QStringLiteral("--histogram"),
                                        QStringLiteral("--no-indent-heuristic"), QStringLiteral("-U1000000"),
                                        QStringLiteral("git-left.txt"), QStringLiteral("git-right.txt") },
        folder);
    std::vector<Listed> listing;
    if (patch.isEmpty()) {
        for (const QString& line : fileLines(left))
            listing.push_back({ ' ', line });
        return listing;
    }
    bool inHunk = false;
    QList<QByteArray> lines = patch.split('\n');
    if (patch.endsWith('\n'))
        lines.removeLast();
    for (QByteArray line : lines) {
        if (line.startsWith("@@")) {
            inHunk = true;
            continue;
        }
        if (!inHunk || line.startsWith('\\'))
            continue;
        if (line.endsWith('\r'))
            line.chop(1);
        listing.push_back({ line.isEmpty() ? ' ' : line[0], QString::fromUtf8(line.mid(1)) });
    }
    return listing;
}

// The text the plain model gives for a row of the shown document: the line of the row's own side
// in the file, without its ending; nothing for a fold band.
struct ModelRow {
    bool band = false;
    QString text;
};

std::vector<ModelRow> modelRows(const UnifiedDocument& document, const QStringList& before, const QStringList& after)
{
    std::vector<ModelRow> rows;
    const FoldBands bands(document.folds);
    for (std::int64_t r = 0; r < document.rowCount(); ++r) {
        const UnifiedRow& row = document.gutterRows[static_cast<std::size_t>(r)];
        if (bands.contains(r)) {
            rows.push_back({ true, {} });
            continue;
        }
        const bool fromAfter = row.kind == RowKind::added || !row.aLine;
        const QStringList& lines = fromAfter ? after : before;
        const std::int32_t line = fromAfter ? (row.bLine ? *row.bLine : -1) : *row.aLine;
        rows.push_back({ false, line >= 0 && line < lines.size() ? lines[line] : QStringLiteral("<no line %1>").arg(line) });
    }
    return rows;
}

// The rows of the shown document (folds open) as git lists them.
std::vector<Listed> shownListing(const UnifiedDocument& document, const std::vector<ModelRow>& rows)
{
    std::vector<Listed> listing;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const RowKind kind = document.gutterRows[r].kind;
        const bool removed = kind == RowKind::removed || (kind == RowKind::changed && !document.gutterRows[r].bLine);
        const bool added = kind == RowKind::added || (kind == RowKind::changed && !document.gutterRows[r].aLine);
        listing.push_back({ removed ? '-' : added ? '+' : ' ', rows[r].text });
    }
    return listing;
}

// A position inside a row's text (or just past it, on its line feed) that does not split a
// surrogate pair.
std::int64_t positionIn(const QString& text, std::int64_t start, std::int64_t length, std::mt19937& random)
{
    std::int64_t at = std::uniform_int_distribution<std::int64_t>(0, length)(random);
    if (at > 0 && at < length && text[start + at].isLowSurrogate())
        --at;
    return start + at;
}

QByteArray generatedLine(std::mt19937& random)
{
    static const char* const words[] = { "alpha", "beta\tgamma", "δέλτα", "日本語のテキスト", "emoji 😀 here",
        "", "    indented", "x", "tab\t\tend\t", "naïve café", "}", "return value;" };
    QByteArray line = words[random() % std::size(words)];
    if (random() % 3 == 0)
        line += ' ' + QByteArray::number(static_cast<int>(random() % 50));
    return line;
}

// A pair of files: the left one generated, the right one the left with runs deleted, inserted
// and replaced; some with CRLF endings, some without an ending on the last line.
std::pair<QByteArray, QByteArray> generatedPair(std::mt19937& random)
{
    std::vector<QByteArray> left;
    const int count = static_cast<int>(random() % 60);
    for (int i = 0; i < count; ++i)
        left.push_back(generatedLine(random));
    std::vector<QByteArray> right = left;
    const int edits = static_cast<int>(random() % 5);
    for (int e = 0; e < edits; ++e) {
        const std::size_t at = right.empty() ? 0 : random() % (right.size() + 1);
        const std::size_t length = random() % 4;
        switch (random() % 3) {
        case 0:
            right.erase(right.begin() + static_cast<std::ptrdiff_t>(at),
                right.begin() + static_cast<std::ptrdiff_t>(std::min(right.size(), at + length)));
            break;
        case 1:
            for (std::size_t i = 0; i < length + 1; ++i)
                right.insert(right.begin() + static_cast<std::ptrdiff_t>(at), generatedLine(random));
            break;
        default:
            for (std::size_t i = at; i < std::min(right.size(), at + length); ++i)
                right[i] = generatedLine(random);
        }
    }
    const QByteArray ending = random() % 5 == 0 ? "\r\n" : "\n";
    const auto join = [&](const std::vector<QByteArray>& lines) {
        QByteArray text;
        for (const QByteArray& line : lines)
            text += line + ending;
        if (!text.isEmpty() && random() % 4 == 0)
            text.chop(ending.size());
        return text;
    };
    QByteArray a = join(left);
    QByteArray b = join(right);
    return { a, b };
}

TEST_F(UnifiedPaneSweep, copiesAndPublishedStateFollowTheComparisonThroughGeneratedSteps)
{
    if (testing::gitOutput({ QStringLiteral("--version") }, QDir::tempPath()).isEmpty())
        GTEST_SKIP() << "git is not available";
    constexpr std::uint32_t start = 20261217;
    constexpr int pairs = 60;
    constexpr int stepsPerPair = 8;
    std::mt19937 random(start);
    settings.setCollapseContext(2);
    QWidget window;
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.resize(700, 400);
    window.show();
    // What the comparison view hands the bridge: the model's and the settings' state now.
    const auto inputsOf = [&](FileDiffViewModel& model) {
        return UnifiedDiffInputs::current(model, settings, 0, model.searchGeneration());
    };
    int revealsChecked = 0;
    int copiesChecked = 0;
    int searchesChecked = 0;

    for (int p = 0; p < pairs; ++p) {
        auto [left, right] = generatedPair(random);
        SCOPED_TRACE(::testing::Message() << "generator start " << start << ", pair " << p << "\nleft:\n"
                                          << left.toStdString() << "\nright:\n" << right.toStdString());
        auto model = loadedModel(left, right);
        model->setViewMode(DiffViewMode::unified);
        UnifiedDiffBridge& bridge = UnifiedDiffBridge::of(*model);
        UnifiedPaneView* pane = bridge.pane(inputsOf(*model));
        pane->setParent(&window);
        pane->setGeometry(0, 0, 700, 400);
        pane->show();
        bridge.update(inputsOf(*model));
        // Half the pairs are searched: the hits drawn must be the query, where the text has it now.
        static const char* const queries[] = { "alpha", "café", "😀", "value" };
        std::optional<QString> query;
        if (random() % 2) {
            query = QString::fromUtf8(queries[random() % std::size(queries)]);
            model->search().show();
            model->search().setQuery(*query);
        }

        for (int s = 0; s <= stepsPerPair; ++s) {
            std::string step = "shown";
            // A line asked for (a search hit, a comment) or a change jumped to must be on screen.
            std::optional<std::pair<std::int64_t, DiffPane>> revealedLine;
            std::optional<std::int64_t> jumpedBlock;
            if (s > 0) {
                switch (random() % 11) {
                case 10:
                    step = "invisibles and tab width changed";
                    settings.setInvisibles(settings.invisibles() == InvisiblesMode::always ? InvisiblesMode::never
                                                                                         : InvisiblesMode::always);
                    settings.setTabWidth(1 + static_cast<int>(random() % 8));
                    break;
                case 8: {
                    const DiffPane side = random() % 2 ? DiffPane::right : DiffPane::left;
                    const std::int64_t lines = fileLines(side == DiffPane::left ? left : right).size();
                    step = "line revealed";
                    if (lines > 0) {
                        revealedLine = { static_cast<std::int64_t>(random() % lines), side };
                        model->revealLine(revealedLine->first, side);
                    }
                    break;
                }
                case 9:
                    step = "change jumped to";
                    if (model->changeBlockCount() > 0) {
                        jumpedBlock = static_cast<std::int64_t>(random() % model->changeBlockCount());
                        model->selectBlock(*jumpedBlock, true);
                    }
                    break;
                case 0:
                    step = "collapse toggled";
                    model->setCollapseUnchanged(!model->collapseUnchanged());
                    break;
                case 1:
                    step = "all folds opened or closed";
                    model->setAllFoldsOpen(random() % 2 == 0);
                    break;
                case 2: {
                    step = "one fold opened";
                    const auto& folds = model->unifiedDocument() ? model->unifiedDocument()->folds
                                                                 : std::vector<FoldRow> {};
                    if (!folds.empty() && pane->onExpandFold)
                        pane->onExpandFold(folds[random() % folds.size()].id);
                    break;
                }
                case 3:
                    step = "sides swapped";
                    if (model->canSwapSides()) {
                        model->swapSides();
                        ASSERT_TRUE(waitForLoad(*model));
                        std::swap(left, right);
                    }
                    break;
                case 4: {
                    step = "files rewritten and reloaded";
                    std::tie(left, right) = generatedPair(random);
                    folder.write(model->isSwapped() ? "right.txt" : "left.txt", left);
                    folder.write(model->isSwapped() ? "left.txt" : "right.txt", right);
                    model->reloadFromDisk();
                    ASSERT_TRUE(waitForLoad(*model));
                    break;
                }
                case 5:
                    step = "layout switched away and back";
                    model->setViewMode(random() % 2 ? DiffViewMode::blocks : DiffViewMode::fluid);
                    model->setViewMode(DiffViewMode::unified);
                    break;
                case 6:
                    step = "wrap toggled";
                    model->setSoftWrap(!model->softWrap());
                    break;
                default:
                    step = "next change";
                    model->selectNextChange(true);
                }
                bridge.update(inputsOf(*model));
            }
            SCOPED_TRACE("step " + std::to_string(s) + ": " + step);
            QCoreApplication::processEvents();
            if (query) {
                ASSERT_TRUE(testing::waitUntil([&] { return !model->search().isRunning(); }));
                QCoreApplication::processEvents();
                bridge.update(inputsOf(*model));
            }

            // The pane shows the model's present comparison.
            const std::shared_ptr<const UnifiedDocument> document = model->unifiedDocument();
            ASSERT_TRUE(document);
            ASSERT_TRUE(pane->loadedDocument());
            ASSERT_TRUE(*pane->loadedDocument() == *document);
            ASSERT_EQ(pane->textView()->text(), document->text);
            EXPECT_EQ(pane->blocks(), document->blocks);
            const std::optional<std::int64_t> current = model->currentBlockIndex();
            const bool currentShown = current && *current >= 0 && *current < std::ssize(document->blocks);
            EXPECT_EQ(pane->changeMap()->currentBlock, current);
            EXPECT_EQ(pane->ruler()->currentBlockRows(),
                currentShown ? std::optional(document->blocks[static_cast<std::size_t>(*current)].rows) : std::nullopt);

            // What was asked for is between the top and the bottom of the view.
            const auto onScreen = [&](std::int64_t row) {
                const DiffTextView& text = *pane->textView();
                const double top = pane->rowGeometry().top(row) + text.textInsetHeight() - text.verticalOffset();
                return top >= -0.5 && top < text.viewport()->height();
            };
            if (revealedLine) {
                std::optional<std::int64_t> row;
                for (std::int64_t r = 0; r < document->rowCount() && !row; ++r) {
                    const UnifiedRow& shown = document->gutterRows[static_cast<std::size_t>(r)];
                    const OptionalLine line = revealedLine->second == DiffPane::left ? shown.aLine : shown.bLine;
                    if (line && *line == revealedLine->first)
                        row = r;
                }
                ASSERT_TRUE(row) << "line " << revealedLine->first << " is not shown";
                EXPECT_TRUE(onScreen(*row)) << "row " << *row << " of line " << revealedLine->first;
                ++revealsChecked;
            }
            if (jumpedBlock) {
                EXPECT_EQ(model->currentBlockIndex(), jumpedBlock);
                EXPECT_TRUE(onScreen(document->blocks[static_cast<std::size_t>(*jumpedBlock)].rows.lowerBound));
                ++revealsChecked;
            }

            const QStringList before = fileLines(left);
            const QStringList after = fileLines(right);
            const std::vector<ModelRow> rows = modelRows(*document, before, after);
            // Lines that differ only in their ending may be paired and shown once; git lists them
            // as a change. Their rows are still checked below against the files.
            const bool endingsAgree
                = (left.isEmpty() || left.endsWith('\n')) && (right.isEmpty() || right.endsWith('\n'));
            if (document->folds.empty() && endingsAgree) {
                ASSERT_EQ(sidesOf(shownListing(*document, rows)), sidesOf(gitListing(folder.path(), left, right)))
                    << "left:\n" << left.toStdString() << "right:\n" << right.toStdString();
            }

            if (query) {
                // Every place of the query in the rows shown, and nothing else, is drawn as a hit.
                std::set<std::pair<std::int64_t, std::int64_t>> expectedHits;
                for (std::size_t r = 0; r < rows.size(); ++r) {
                    if (rows[r].band)
                        continue;
                    const QString row = testing::shownRowText(*document, static_cast<std::int64_t>(r));
                    for (qsizetype at = row.indexOf(*query, 0, Qt::CaseInsensitive); at >= 0;
                         at = row.indexOf(*query, at + query->size(), Qt::CaseInsensitive))
                        expectedHits.insert({ static_cast<std::int64_t>(r), document->charStartOffsets[r] + at });
                }
                std::set<std::pair<std::int64_t, std::int64_t>> drawnHits;
                for (const SearchHighlight& hit : pane->textView()->searchHighlights()) {
                    EXPECT_EQ(document->text.mid(hit.location, hit.length).compare(*query, Qt::CaseInsensitive), 0)
                        << "a hit on row " << hit.row << " marks " << document->text.mid(hit.location, hit.length).toStdString();
                    drawnHits.insert({ hit.row, hit.location });
                }
                EXPECT_EQ(drawnHits, expectedHits) << "query " << query->toStdString();
                searchesChecked += expectedHits.empty() ? 0 : 1;
            }

            // Every row's text is its line in the file.
            for (std::size_t r = 0; r < rows.size(); ++r) {
                if (!rows[r].band) {
                    ASSERT_EQ(testing::shownRowText(*document, static_cast<std::int64_t>(r)), rows[r].text)
                        << "row " << r;
                }
            }

            // A generated selection copies the selected part of each row's line.
            if (rows.empty())
                continue;
            const std::int64_t first = static_cast<std::int64_t>(random() % rows.size());
            const std::int64_t last = first + static_cast<std::int64_t>(random() % (rows.size() - first));
            const auto rowStart = [&](std::int64_t r) { return document->charStartOffsets[static_cast<std::size_t>(r)]; };
            const auto rowLength = [&](std::int64_t r) { return testing::shownRowText(*document, r).size(); };
            const std::int64_t a = positionIn(document->text, rowStart(first), rowLength(first), random);
            const std::int64_t b = positionIn(document->text, rowStart(last), rowLength(last), random);
            const auto [from, to] = std::minmax(a, b);
            QString expected;
            for (std::int64_t r = document->rowAt(from); r <= last && rowStart(r) <= to; ++r) {
                if (rows[static_cast<std::size_t>(r)].band)
                    continue;
                const QString line = rows[static_cast<std::size_t>(r)].text + QLatin1Char('\n');
                const std::int64_t lo = std::max<std::int64_t>(from - rowStart(r), 0);
                const std::int64_t hi = std::min<std::int64_t>(to - rowStart(r), line.size());
                if (hi > lo)
                    expected += line.mid(lo, hi - lo);
            }
            if (random() % 2)
                pane->textView()->setSelection(a, b);
            else
                pane->textView()->setSelection(b, a);
            EXPECT_EQ(pane->textView()->selectedText(), expected) << "selection " << a << " to " << b;
            copiesChecked += expected.contains(QLatin1Char('\n')) ? 1 : 0;
        }
        model->tearDown();
    }
    // The generated steps reach what they are meant to check.
    EXPECT_GT(revealsChecked, 30);
    EXPECT_GT(copiesChecked, 100);
    EXPECT_GT(searchesChecked, 50);
    std::cout << revealsChecked << " reveals, " << copiesChecked << " copies of whole lines and " << searchesChecked
              << " searches checked\n";
}

} // namespace
} // namespace tavlon
