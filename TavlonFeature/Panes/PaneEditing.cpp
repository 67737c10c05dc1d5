#include "Panes/PaneEditing.h"

#include "Panes/TextBuffer.h"

#include <QtCore/QStringEncoder>

#include <algorithm>
#include <memory>

namespace tavlon::PaneEditing {

namespace {

// The filler row that starts at a character, if one does: its first character is its line feed
// (a filler row is an empty line), which is what marks it as a row outside the file.
std::optional<std::int64_t> fillerStartingAt(const PaneDocument& document, std::int64_t index)
{
    if (document.charStartOffsets.empty())
        return std::nullopt;
    const std::int64_t row = document.rowAt(index);
    if (row >= document.rowCount() || row >= static_cast<std::int64_t>(document.charStartOffsets.size()))
        return std::nullopt;
    if (!document.rows[static_cast<std::size_t>(row)].isFiller()
        || document.charStartOffsets[static_cast<std::size_t>(row)] != index)
        return std::nullopt;
    return row;
}

const FoldRow* foldOfRow(const PaneDocument& document, std::int64_t row)
{
    const auto found = std::find_if(
        document.folds.begin(), document.folds.end(), [row](const FoldRow& fold) { return fold.row == row; });
    return found == document.folds.end() ? nullptr : &*found;
}

} // namespace

namespace {

// Hands each line of the pane's text to `line` as a view of the text, and the lines a fold stands
// for to `folded` (see editedLines).
template <typename Line, typename Folded>
void visitEditedLines(const PaneDocument& document, const FoldTextProvider& foldText, Line line, Folded folded)
{
    const QString& text = document.text;
    const auto length = static_cast<std::int64_t>(text.size());
    std::int64_t lineStart = 0;
    std::int64_t index = 0;
    while (index < length) {
        const char16_t unit = text.at(index).unicode();
        if (unit != u'\n' && unit != u'\r') {
            ++index;
            continue;
        }
        const std::int64_t lineEnd = index;
        const std::int64_t next
            = unit == u'\r' && index + 1 < length && text.at(index + 1) == u'\n' ? index + 2 : index + 1;
        if (lineEnd == lineStart) {
            if (const auto filler = fillerStartingAt(document, lineEnd)) {
                // A row outside the file: a folded run's own row stands for the lines it hides.
                if (const FoldRow* fold = foldOfRow(document, *filler); fold && foldText)
                    folded(foldText(*fold));
                lineStart = index = next;
                continue;
            }
        }
        line(QStringView(text).mid(lineStart, lineEnd - lineStart));
        lineStart = index = next;
    }
    if (lineStart < length)
        line(QStringView(text).mid(lineStart));
}

} // namespace

QStringList editedLines(const PaneDocument& document, const FoldTextProvider& foldText)
{
    QStringList lines;
    visitEditedLines(
        document, foldText, [&](QStringView line) { lines.append(line.toString()); },
        [&](const QStringList& hidden) { lines += hidden; });
    return lines;
}

namespace {

// The bytes `text` takes in UTF-8, a lone surrogate as the three of its replacement character.
std::size_t utf8Length(QStringView text)
{
    std::size_t length = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < 0x80) {
            length += 1;
        } else if (unit < 0x800) {
            length += 2;
        } else if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            length += 4;
            ++i;
        } else {
            length += 3;
        }
    }
    return length;
}

} // namespace

std::vector<std::string> editedUTF8Lines(const PaneDocument& document, const FoldTextProvider& foldText)
{
    std::vector<std::string> lines;
    // Straight into the line's string, a slice at a time: a megabyte line is not held twice on its
    // way, nor given room for three bytes a character (a minified file's line would keep three times
    // its size until the save ends). The room is the line's UTF-8 length plus one slice's worst case;
    // the encoder carries a surrogate pair cut by a slice.
    QStringEncoder encoder(QStringConverter::Utf8);
    constexpr qsizetype slice = 64 * 1024;
    const auto encoded = [&](QStringView line) {
        std::string utf8;
        utf8.reserve(utf8Length(line) + static_cast<std::size_t>(encoder.requiredSpace(std::min(slice, line.size()))));
        for (qsizetype at = 0; at < line.size(); at += slice) {
            const QStringView part = line.mid(at, std::min(slice, line.size() - at));
            const std::size_t used = utf8.size();
            utf8.resize(used + static_cast<std::size_t>(encoder.requiredSpace(part.size())));
            utf8.resize(static_cast<std::size_t>(encoder.appendToBuffer(utf8.data() + used, part) - utf8.data()));
        }
        lines.push_back(std::move(utf8));
    };
    visitEditedLines(
        document, foldText, encoded,
        [&](const QStringList& hidden) {
            for (const QString& line : hidden)
                lines.push_back(line.toStdString());
        });
    return lines;
}

FoldGuardAnswer guardFoldEdit(const PaneDocument& document, std::int64_t from, std::int64_t to)
{
    // A buffer over the caller's document, which it only reads: no copy.
    TextBuffer buffer;
    buffer.adopt(std::shared_ptr<const PaneDocument>(std::shared_ptr<const PaneDocument>(), &document));
    return guardFoldEdit(buffer, from, to);
}

FoldGuardAnswer guardFoldEdit(const TextBuffer& buffer, std::int64_t from, std::int64_t to)
{
    const std::vector<FoldRow>& folds = buffer.folds();
    if (folds.empty() || from < 0)
        return {};
    const std::int64_t length = buffer.length();
    const std::int64_t checked = std::max(to - from, std::min<std::int64_t>(length - from, 1));
    if (checked <= 0 || from + checked > length)
        return {};

    // Gap rows are empty: each is marked by its first character, its line feed. Folds are few
    // and in row order, so they are visited rather than the rows of a possibly long range.
    const auto rowStartsInside = [&](std::int64_t row) {
        if (row < 0 || row >= buffer.startedRowCount() || row >= buffer.rowCount()
            || !buffer.rows()[static_cast<std::size_t>(row)].isFiller())
            return false;
        const std::int64_t start = buffer.rowStart(row);
        return start >= from && start < from + checked;
    };
    bool touchesGap = false;
    for (const FoldRow& fold : folds)
        for (std::int64_t row = fold.gapRows.lowerBound; row < fold.gapRows.upperBound && !touchesGap; ++row)
            touchesGap = rowStartsInside(row);
    if (!touchesGap)
        return {};

    for (const FoldRow& fold : folds)
        if (rowStartsInside(fold.row))
            return { true, fold.id };
    const std::int64_t fromRow = buffer.rowAt(from);
    const auto gapFold = std::find_if(
        folds.begin(), folds.end(), [fromRow](const FoldRow& fold) { return fold.gapRows.contains(fromRow); });
    if (gapFold != folds.end())
        return { true, gapFold->id };
    return { true, std::nullopt };
}

QString leadingIndentation(const QString& text, std::int64_t location)
{
    location = std::clamp<std::int64_t>(location, 0, text.size());
    std::int64_t start = location;
    while (start > 0 && text.at(start - 1) != u'\n' && text.at(start - 1) != u'\r')
        --start;
    std::int64_t end = start;
    while (end < location && (text.at(end) == u' ' || text.at(end) == u'\t'))
        ++end;
    return text.mid(start, end - start);
}

} // namespace tavlon::PaneEditing
