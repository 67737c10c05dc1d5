#pragma once

#include "Support/Appearance.h"
#include "Syntax/SyntaxToken.h"

#include <QtCore/QList>
#include <QtGui/QColor>
#include <QtGui/QTextLayout>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

class QObject;

namespace tavlon {

class DiffTextView;
class RowGeometry;

// The rows of a text view a syntax highlighter has coloured, and the colour ranges the view asks
// for at draw time. A coloured row's tokens stay in the highlighter's token cache; the colour of
// each class is looked up when the row is drawn, in the view's appearance, so a theme change needs
// only a repaint and nothing ever enters the text or its undo history.
class SyntaxRowColors {
public:
    // The colour of a class in an appearance, or none (plain text).
    using ColorTable = std::function<std::optional<QColor>(TokenClass, Appearance)>;
    // The active theme's token colours.
    static ColorTable activeThemeColors();

    // Rows above and below the visible ones that are coloured too.
    static constexpr std::int64_t margin = 24;
    // The rows to colour: those under the viewport's top and bottom (less the text inset), and the
    // margin on either side; an empty range when nothing is in view.
    static std::pair<std::int64_t, std::int64_t> rowsToColor(
        const DiffTextView& view, const RowGeometry& geometry, std::int64_t rowCount);

    enum class State : std::uint8_t { none, colored, plain };

    void clear() { states_.clear(); }
    State state(std::int64_t row) const
    {
        return row >= 0 && row < std::int64_t(states_.size()) ? states_[std::size_t(row)] : State::none;
    }
    void mark(std::int64_t row, State state);
    // Repaints rows [first, end) of `view` where they are on screen (placed by the geometry the view
    // draws with), not the rest of the viewport: colouring a row changes nothing outside it.
    static void repaintRows(DiffTextView& view, std::int64_t first, std::int64_t end);
    // How many rows are coloured or left plain since the last clear.
    std::int64_t appliedCount() const;

    // The ranges of one row's tokens (in order, apart) that have a colour and lie inside the row's
    // `length` units, of those that reach into [from, to) (a long row's part in view).
    static QList<QTextLayout::FormatRange> formats(std::span<const SyntaxToken> tokens, std::int64_t length,
        Appearance appearance, const ColorTable& colors, std::int64_t from = 0,
        std::int64_t to = std::numeric_limits<std::int64_t>::max());
    // The ranges of a coloured row of `view` that reach into [from, to), in the view's appearance
    // (none for other rows).
    QList<QTextLayout::FormatRange> formats(const DiffTextView& view, std::int64_t row,
        std::span<const SyntaxToken> tokens, const ColorTable& colors, std::int64_t from, std::int64_t to) const;
    // The same for row `row` of `view` drawn with `tokens`, whatever its state.
    static QList<QTextLayout::FormatRange> rowFormats(const DiffTextView& view, std::int64_t row,
        std::span<const SyntaxToken> tokens, const ColorTable& colors, std::int64_t from, std::int64_t to);

    // Hooks a highlighter to its view: the view asks `provider` for each row's colours when it
    // draws, and `onMove` runs on every scroll and resize of the viewport, for as long as `owner`
    // lives. `detach` gives the view back its plain drawing.
    static void attach(DiffTextView& view, QObject& owner,
        std::function<QList<QTextLayout::FormatRange>(std::int64_t row, std::int64_t from, std::int64_t to)> provider,
        std::function<void()> onMove);
    static void detach(DiffTextView* view);

private:
    std::vector<State> states_;
};

} // namespace tavlon
