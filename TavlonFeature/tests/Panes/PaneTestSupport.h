#pragma once

#include "Git/BlameResult.h"
#include "Panes/DiffPaneView.h"
#include "RowModel/PaneDocument.h"

#include <QtCore/QTimeZone>
#include <QtGui/QTextLayout>
#include <QtWidgets/QWidget>

#include <memory>
#include <tuple>
#include <vector>

namespace tavlon::testing {

// Colour ranges as a view draws them: start, length and foreground, comparable as a whole.
using DrawnRanges = std::vector<std::tuple<int, int, QRgb>>;

inline DrawnRanges drawn(const QList<QTextLayout::FormatRange>& ranges)
{
    DrawnRanges out;
    for (const auto& range : ranges)
        out.emplace_back(range.start, range.length, range.format.foreground().color().rgb());
    return out;
}

inline QString shaOf(char letter)
{
    return QString(40, QLatin1Char(letter));
}

inline GitCommit commitOf(char letter)
{
    GitCommit commit;
    commit.sha = shaOf(letter);
    commit.shortSHA = commit.sha.left(8);
    commit.authorName = QStringLiteral("Author %1").arg(QLatin1Char(letter));
    commit.authorDate = QDateTime(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC);
    commit.subject = QStringLiteral("Change %1").arg(QLatin1Char(letter));
    return commit;
}

// A blame of `count` lines, all from commit `letter`.
inline BlameResult blameOf(int count, char letter = 'a')
{
    BlameResult blame;
    for (int line = 1; line <= count; ++line)
        blame.lines.append(BlameLine { shaOf(letter), line });
    blame.commits.insert(shaOf(letter), commitOf(letter));
    return blame;
}

// A pane in a shown top-level window of the given size, laid out.
struct ShownPane {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    DiffPaneView* pane = nullptr;

    explicit ShownPane(DiffPane side = DiffPane::left, QSize size = QSize(600, 300), double fontSize = 12)
    {
        pane = new DiffPaneView(side, fontSize, std::nullopt, window.get());
        pane->setGeometry(QRect(QPoint(0, 0), size));
        window->resize(size);
        window->setAttribute(Qt::WA_DontShowOnScreen);
        window->show();
    }
};

} // namespace tavlon::testing
