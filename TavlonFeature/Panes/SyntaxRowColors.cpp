/*
 * Syntax tokens are turned into text formats on demand, for the part of a row the view asks about,
 * with a state per row deciding whether the row is coloured yet. Scrolling and resizing call back
 * to the owner, which can then ask for the rows near the viewport, mark them and have them
 * redrawn. Token offsets count from the start of their row, so the row's length is worked out from
 * the view's row offsets before tokens are accepted.
 */
#include "Panes/SyntaxRowColors.h"

#include "Panes/DiffTextView.h"
#include "RowModel/RowGeometry.h"
#include "Syntax/SyntaxThemeStore.h"

#include <QtCore/QEvent>
#include <QtWidgets/QScrollBar>

#include <algorithm>

namespace tavlon {

namespace {

// Runs its action when the watched viewport is resized.
class ResizeWatcher final : public QObject {
public:
    ResizeWatcher(QObject& owner, std::function<void()> onResize)
        : QObject(&owner)
        , onResize_(std::move(onResize))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A filter runs before the viewport handles the event itself; the base call returns false,
        // so the resize still reaches it.
        if (event->type() == QEvent::Resize)
            onResize_();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> onResize_;
};

} // namespace

void SyntaxRowColors::attach(DiffTextView& view, QObject& owner,
    std::function<QList<QTextLayout::FormatRange>(std::int64_t row, std::int64_t from, std::int64_t to)> provider,
    std::function<void()> onMove)
{
    view.setFormatProvider(std::move(provider));
    // This lambda takes its copy of onMove before the next line moves it away, so the two lines
    // must keep this order. The connection and the watcher both end with owner. onMove is called
    // without a check and must hold a callable.
    QObject::connect(view.verticalScrollBar(), &QScrollBar::valueChanged, &owner, [onMove] { onMove(); });
    view.viewport()->installEventFilter(new ResizeWatcher(owner, std::move(onMove)));
}

void SyntaxRowColors::detach(DiffTextView* view)
{
    if (view)
        view->setFormatProvider(nullptr);
}

SyntaxRowColors::ColorTable SyntaxRowColors::activeThemeColors()
{
    return [](TokenClass kind, Appearance appearance) -> std::optional<QColor> {
        // Looked up on every call, so a table made earlier follows a later change of the active
        // theme.
        const auto& color = SyntaxThemeStore::activeTokenColors()[std::size_t(rawValue(kind))];
        if (!color)
            return std::nullopt;
        return color->resolved(appearance);
    };
}

std::pair<std::int64_t, std::int64_t> SyntaxRowColors::rowsToColor(
    const DiffTextView& view, const RowGeometry& geometry, std::int64_t rowCount)
{
    const double inset = view.textInsetHeight();
    const double top = view.verticalOffset();
    const double bottom = top + view.viewport()->height();
    const std::int64_t first = std::max<std::int64_t>(0, geometry.rowAtY(top - inset) - margin);
    const std::int64_t end = std::min(geometry.rowAtY(bottom - inset) + margin + 1, rowCount);
    // The range is half open. With rows 40 to 60 in view and a margin of 10 it is 30 to 71. When
    // rowCount lies below first, the max makes the range empty rather than reversed.
    return { first, std::max(first, end) };
}

void SyntaxRowColors::repaintRows(DiffTextView& view, std::int64_t first, std::int64_t end)
{
    const RowGeometry& geometry = view.rowGeometry();
    if (first >= end)
        return;
    const double inset = view.textInsetHeight();
    const double top = geometry.top(first) + inset;
    // end is exclusive, so its top is the bottom edge of the last row to repaint.
    const double bottom = geometry.top(end) + inset;
    const QRectF shown = view.visibleRect();
    const QRectF rows(shown.left(), top, shown.width(), bottom - top);
    if (rows.intersects(shown))
        view.redraw(rows & shown);
}

void SyntaxRowColors::mark(std::int64_t row, State state)
{
    if (row < 0)
        return;
    // Rows skipped over get the state none: marking row 6 in a table of 3 grows it to 7 and leaves
    // rows 3 to 5 unmarked.
    if (row >= std::int64_t(states_.size()))
        states_.resize(std::size_t(row) + 1, State::none);
    states_[std::size_t(row)] = state;
}

std::int64_t SyntaxRowColors::appliedCount() const
{
    return std::count_if(states_.begin(), states_.end(), [](State s) { return s != State::none; });
}

QList<QTextLayout::FormatRange> SyntaxRowColors::formats(std::span<const SyntaxToken> tokens, std::int64_t length,
    Appearance appearance, const ColorTable& colors, std::int64_t from, std::int64_t to)
{
    QList<QTextLayout::FormatRange> ranges;
    // The first token that reaches past `from`: a long row's part in view costs its own tokens only.
    auto first = std::partition_point(
        tokens.begin(), tokens.end(), [from](const SyntaxToken& token) { return token.end <= from; });
    for (const SyntaxToken& token : std::span(first, tokens.end())) {
        if (token.start >= to)
            break;
        // A token reaching past the row's text is dropped whole, not cut.
        if (token.end <= token.start || token.end > length)
            continue;
        const auto color = colors(token.kind, appearance);
        if (!color)
            continue;
        QTextCharFormat format;
        format.setForeground(*color);
        ranges.append({ token.start, token.length(), format });
    }
    return ranges;
}

QList<QTextLayout::FormatRange> SyntaxRowColors::formats(const DiffTextView& view, std::int64_t row,
    std::span<const SyntaxToken> tokens, const ColorTable& colors, std::int64_t from, std::int64_t to) const
{
    // A row in any other state gets no formats; rowFormats() skips this test and works for
    // unmarked rows too.
    if (state(row) != State::colored)
        return {};
    return rowFormats(view, row, tokens, colors, from, to);
}

QList<QTextLayout::FormatRange> SyntaxRowColors::rowFormats(const DiffTextView& view, std::int64_t row,
    std::span<const SyntaxToken> tokens, const ColorTable& colors, std::int64_t from, std::int64_t to)
{
    const auto& offsets = view.charStartOffsets();
    if (row >= std::int64_t(offsets.size()))
        return {};
    const std::int64_t start = offsets[std::size_t(row)];
    // As rows are separated by one character, the next row's start minus 1 is this row's end; the
    // last row runs to the end of the text.
    const std::int64_t next
        = row + 1 < std::int64_t(offsets.size()) ? offsets[std::size_t(row) + 1] - 1 : view.text().size();
    return formats(tokens, next - start, appearanceFor(view.palette()), colors, from, to);
}

} // namespace tavlon
