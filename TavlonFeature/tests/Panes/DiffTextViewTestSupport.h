#pragma once

#include "Panes/DiffTextView.h"
#include "RowModel/PaneDocument.h"

#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <map>

namespace tavlon::testing {

// Inline spans and carets from fixed tables, row by row.
class FixedSpans : public InlineSpanSource {
public:
    std::map<std::int64_t, std::vector<InlineSpan>> spanTable;
    std::map<std::int64_t, std::vector<InlineCaret>> caretTable;

    std::vector<InlineSpan> spans(std::int64_t row, DiffPane) override
    {
        const auto found = spanTable.find(row);
        return found == spanTable.end() ? std::vector<InlineSpan> {} : found->second;
    }
    std::vector<InlineCaret> carets(std::int64_t row, DiffPane) override
    {
        const auto found = caretTable.find(row);
        return found == caretTable.end() ? std::vector<InlineCaret> {} : found->second;
    }
};

struct RowSample {
    QString text;
    RowKind kind = RowKind::context;
    LineEnding ending = LineEnding::lf;
};

// Row starts as a plain scan of the text finds them: 0 and every position after a line feed,
// except the end of the text.
inline std::vector<std::int64_t> scannedOffsets(const QString& text)
{
    std::vector<std::int64_t> offsets;
    if (text.isEmpty())
        return offsets;
    offsets.push_back(0);
    for (qsizetype i = 0; i + 1 < text.size(); ++i)
        if (text.at(i) == u'\n')
            offsets.push_back(i + 1);
    return offsets;
}

// A document of `text` whose row i is a context row of line i (so every row can be told apart),
// each with `ending`.
inline PaneDocument documentOfText(const QString& text, LineEnding ending)
{
    PaneDocument document;
    document.text = text;
    document.charStartOffsets = scannedOffsets(text);
    for (std::size_t i = 0; i < document.charStartOffsets.size(); ++i) {
        document.rows.push_back(DisplayRow::source(std::int64_t(i), RowKind::context));
        document.lineEndings.push_back(ending);
    }
    for (std::int64_t row = 0; row < document.rowCount(); ++row)
        document.maxLineLength = std::max(document.maxLineLength, document.rowLength(row));
    return document;
}

// A document of the given rows; a row of kind filler becomes a filler row with no line.
inline PaneDocument documentOf(const std::vector<RowSample>& samples)
{
    PaneDocument document;
    std::int64_t line = 0;
    for (const RowSample& sample : samples) {
        document.charStartOffsets.push_back(document.text.size());
        document.text += sample.text + u'\n';
        if (sample.kind == RowKind::filler) {
            document.rows.push_back(DisplayRow::filler());
            document.lineEndings.push_back(LineEnding::none);
        } else {
            document.rows.push_back(DisplayRow::source(line++, sample.kind));
            document.lineEndings.push_back(sample.ending);
        }
        document.maxLineLength = std::max<std::int64_t>(document.maxLineLength, sample.text.size());
    }
    return document;
}

// Renders the view's viewport as the screen would show it.
inline QImage rendered(DiffTextView& view)
{
    if (!view.isVisible()) {
        // Shown off screen, so the viewport takes the view's size before the first paint.
        view.setAttribute(Qt::WA_DontShowOnScreen);
        view.show();
    }
    QImage image(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::magenta);
    view.viewport()->render(&image);
    return image.convertToFormat(QImage::Format_ARGB32);
}

// `color` drawn over an opaque background, as 8-bit channels.
inline QColor over(const QColor& color, const QColor& background)
{
    const double a = color.alphaF();
    return QColor::fromRgbF(float(color.redF() * a + background.redF() * (1 - a)),
        float(color.greenF() * a + background.greenF() * (1 - a)),
        float(color.blueF() * a + background.blueF() * (1 - a)));
}

inline bool near(const QColor& a, const QColor& b, int tolerance = 2)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace tavlon::testing
