// Writing an edited text back in the form its file had: the same encoding, byte-order mark and,
// as far as the edit allows, the same line breaks and the same bytes.

#include "TextFile.h"

#include "EncodedWriter.h"

#include <algorithm>
#include <unordered_map>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace tavlon {

namespace {

constexpr std::int64_t noSource = -1;

// Canonically equivalent Unicode text, e.g. "é" precomposed and "e" with a combining accent.
bool canonicallyEquivalent(std::string_view left, std::string_view right)
{
    if (left == right)
        return true;
    if (isAsciiText(left) && isAsciiText(right))
        return false;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status))
        return false;
    const auto toUnicode = [](std::string_view text) {
        return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    };
    const icu::UnicodeString normalLeft = nfd->normalize(toUnicode(left), status);
    const icu::UnicodeString normalRight = nfd->normalize(toUnicode(right), status);
    return U_SUCCESS(status) && normalLeft == normalRight;
}

// How one old line compares with one edited line.
enum class Match {
    different,
    equivalent, // equal as text, but the edited string is not what the line was read as
    exact, // the edited string is the line as read: its original bytes may be written
};

Match compareLine(const TextFile& file, const LineRecord& record, std::string_view edited)
{
    const std::string_view raw = file.contentBytes(record);
    if (raw == edited)
        return Match::exact;
    if (isWellFormedUTF8(raw))
        return canonicallyEquivalent(raw, edited) ? Match::equivalent : Match::different;
    const std::string read = repairedUTF8(raw);
    if (read == edited)
        return Match::exact;
    return canonicallyEquivalent(read, edited) ? Match::equivalent : Match::different;
}

// Whether writing the line as the string it was read as would change its bytes: its content is
// ill-formed UTF-8 or holds an unpaired UTF-16 surrogate.
bool isFragile(const TextFile& file, const LineRecord& record)
{
    const auto surrogate
        = std::lower_bound(file.loneSurrogates.begin(), file.loneSurrogates.end(), record.content().lowerBound,
            [](const TextFile::LoneSurrogate& lone, std::int64_t offset) { return lone.offset < offset; });
    if (surrogate != file.loneSurrogates.end() && surrogate->offset < record.content().upperBound)
        return true;
    return !isWellFormedUTF8(file.contentBytes(record));
}

struct EditPlan {
    std::vector<LineEnding> endings;
    // Per edited line, the old line whose original bytes it is written with, or `noSource`.
    std::vector<std::int64_t> sources;
};

EditPlan planEdit(const TextFile& file, std::span<const std::string> edited)
{
    EditPlan plan;
    const auto editedCount = static_cast<std::int64_t>(edited.size());
    if (editedCount == 0)
        return plan;
    const auto oldCount = static_cast<std::int64_t>(file.lines.size());
    const LineEnding dominant = file.dominantEnding();
    const std::int64_t shared = std::min(editedCount, oldCount);
    plan.endings.assign(edited.size(), dominant);
    plan.sources.assign(edited.size(), noSource);

    std::int64_t leading = 0;
    while (leading < shared) {
        const auto& record = file.lines[static_cast<std::size_t>(leading)];
        const Match match = compareLine(file, record, edited[static_cast<std::size_t>(leading)]);
        if (match == Match::different)
            break;
        plan.endings[static_cast<std::size_t>(leading)] = record.ending();
        if (match == Match::exact)
            plan.sources[static_cast<std::size_t>(leading)] = leading;
        ++leading;
    }
    std::int64_t trailing = 0;
    while (trailing < shared - leading) {
        const std::int64_t oldIndex = oldCount - 1 - trailing;
        const auto editedIndex = static_cast<std::size_t>(editedCount - 1 - trailing);
        const auto& record = file.lines[static_cast<std::size_t>(oldIndex)];
        const Match match = compareLine(file, record, edited[editedIndex]);
        if (match == Match::different)
            break;
        plan.endings[editedIndex] = record.ending();
        if (match == Match::exact)
            plan.sources[editedIndex] = oldIndex;
        ++trailing;
    }

    // Between the two runs, an unedited line that UTF-8 cannot reproduce is found again by its
    // text, in order, so that its original bytes survive edits above and below it.
    std::unordered_map<std::string, std::vector<std::int64_t>> fragileLines;
    for (std::int64_t index = leading; index < oldCount - trailing; ++index) {
        const auto& record = file.lines[static_cast<std::size_t>(index)];
        if (isFragile(file, record))
            fragileLines[repairedUTF8(file.contentBytes(record))].push_back(index);
    }
    if (!fragileLines.empty()) {
        std::int64_t lastUsed = leading - 1;
        for (std::int64_t index = leading; index < editedCount - trailing; ++index) {
            const auto found = fragileLines.find(edited[static_cast<std::size_t>(index)]);
            if (found == fragileLines.end())
                continue;
            const auto next = std::upper_bound(found->second.begin(), found->second.end(), lastUsed);
            if (next == found->second.end())
                continue;
            plan.sources[static_cast<std::size_t>(index)] = *next;
            lastUsed = *next;
        }
    }

    for (auto& ending : plan.endings) {
        if (ending == LineEnding::none)
            ending = dominant;
    }
    if (oldCount > 0 && file.lines.back().ending() == LineEnding::none)
        plan.endings.back() = LineEnding::none;

    // A lone CR right before the LF of an empty line reads back as one CR LF: a line would be
    // lost. A file never has them so; where an edit brings them together, the edited line of the
    // two takes another ending (CR LF before a line kept from the bottom of the file, CR after
    // one), so that the bytes hold every edited line.
    for (std::size_t index = 0; index + 1 < plan.endings.size(); ++index) {
        if (plan.endings[index] != LineEnding::cr || plan.endings[index + 1] != LineEnding::lf
            || !edited[index + 1].empty())
            continue;
        const bool nextIsKept = static_cast<std::int64_t>(index + 1) >= editedCount - trailing;
        if (nextIsKept)
            plan.endings[index] = LineEnding::crlf;
        else
            plan.endings[index + 1] = LineEnding::cr;
    }
    return plan;
}

// Writes `count` lines: line i is old line `sources[i]` with its original bytes when that is set,
// else `edited[i]`; each followed by `endings[i]`.
std::expected<std::string, TextEncodeError> writeLines(
    const TextFile& file, std::span<const std::string> edited, const EditPlan& plan)
{
    std::string out;
    out.reserve(2 * plan.endings.size() + file.bytes.size() + 3);
    EncodedWriter writer(file.encoding, out);
    if (file.hadBOM)
        writer.byteOrderMark();

    for (std::size_t index = 0; index < plan.endings.size(); ++index) {
        const auto line = static_cast<std::int64_t>(index);
        if (const std::int64_t source = plan.sources[index]; source != noSource) {
            writer.fileLine(file, file.lines[static_cast<std::size_t>(source)], line);
        } else {
            writer.text(edited[index], line);
        }
        writer.ending(plan.endings[index]);
    }

    // A last odd byte of a UTF-16 file goes back where it was as long as the end of the text is
    // unchanged.
    const bool endUnchanged = plan.sources.empty()
        ? file.lines.empty()
        : plan.sources.back() == static_cast<std::int64_t>(file.lines.size()) - 1;
    if (file.oddTrailingByte && writer.isUTF16() && endUnchanged)
        writer.rawByte(*file.oddTrailingByte);

    if (auto error = writer.error())
        return std::unexpected(std::move(*error));
    return out;
}

} // namespace

LineEnding TextFile::dominantEnding() const
{
    std::int64_t lf = 0;
    std::int64_t crlf = 0;
    std::int64_t cr = 0;
    for (const auto& record : lines) {
        lf += record.ending() == LineEnding::lf;
        crlf += record.ending() == LineEnding::crlf;
        cr += record.ending() == LineEnding::cr;
    }
    LineEnding dominant = LineEnding::lf;
    std::int64_t highest = lf;
    if (crlf > highest) {
        dominant = LineEnding::crlf;
        highest = crlf;
    }
    if (cr > highest)
        dominant = LineEnding::cr;
    return dominant;
}

std::vector<LineEnding> TextFile::lineEndingsForEdit(std::span<const std::string> editedLines) const
{
    return planEdit(*this, editedLines).endings;
}

std::expected<std::string, TextEncodeError> TextFile::encode(std::span<const std::string> editedLines) const
{
    return writeLines(*this, editedLines, planEdit(*this, editedLines));
}

std::expected<std::string, TextEncodeError> TextFile::encoded() const
{
    EditPlan plan;
    plan.endings.reserve(lines.size());
    plan.sources.reserve(lines.size());
    for (std::size_t index = 0; index < lines.size(); ++index) {
        plan.endings.push_back(lines[index].ending());
        plan.sources.push_back(static_cast<std::int64_t>(index));
    }
    return writeLines(*this, {}, plan);
}

} // namespace tavlon
