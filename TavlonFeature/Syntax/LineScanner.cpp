/*
 * Cuts text into user-perceived characters and compares fixed markers with a line at a character
 * position. The CharacterText constructor decides once whether every UTF-16 unit is a character;
 * if so, no offset table is built and positions index units directly, else they go through the
 * table. CharacterText holds only a view, so the text must outlive it; ScanMarker keeps its own
 * copy of the text for that reason.
 */
#include "Syntax/LineScanner.h"

#include <QtCore/QTextBoundaryFinder>

namespace tavlon {

namespace {

// Below U+0300 no character extends another (combining marks, joiners, spacing marks and the
// like all lie above), so the only cluster of two units there is CR LF.
bool everyUnitIsACharacter(QStringView text)
{
    const qsizetype length = text.size();
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t unit = text[i].unicode();
        if (unit >= 0x300)
            return false;
        if (unit == u'\r' && i + 1 < length && text[i + 1].unicode() == u'\n')
            return false;
    }
    return true;
}

} // namespace

CharacterText::CharacterText(QStringView text)
    : text_(text)
{
    if (everyUnitIsACharacter(text)) {
        count_ = int(text.size());
        return;
    }
    // "e", U+0301, "a" is three units but two characters: the table is 0, 2, 3 and count_ is 2.
    // Empty text never gets here, as it counts as simple.
    offsets_.reserve(std::size_t(text.size()) + 1);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), int(text.size()));
    offsets_.push_back(0);
    for (qsizetype next = finder.toNextBoundary(); next > 0; next = finder.toNextBoundary())
        offsets_.push_back(std::int32_t(next));
    if (offsets_.back() != std::int32_t(text.size()))
        offsets_.push_back(std::int32_t(text.size()));
    count_ = int(offsets_.size()) - 1;
}

char32_t CharacterText::codePoint(int i) const
{
    const std::int32_t at = offset(i);
    const QChar first = text_[at];
    // A surrogate pair is joined: D83D DE00 gives U+1F600. A lone surrogate comes back as its own
    // value.
    if (first.isHighSurrogate() && at + 1 < text_.size() && text_[at + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(first, text_[at + 1]);
    return first.unicode();
}

bool CharacterText::isLetter(int i) const
{
    // In simple text unit i is character i, so ASCII is answered without a Unicode lookup.
    if (offsets_.empty()) {
        const char16_t unit = text_[i].unicode();
        if (unit < 0x80)
            return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z');
    }
    return QChar::isLetter(codePoint(i));
}

bool CharacterText::isNumber(int i) const
{
    if (offsets_.empty()) {
        const char16_t unit = text_[i].unicode();
        if (unit < 0x80)
            return unit >= u'0' && unit <= u'9';
    }
    return QChar::isNumber(codePoint(i));
}

bool CharacterText::isUppercase(int i) const
{
    if (offsets_.empty()) {
        const char16_t unit = text_[i].unicode();
        if (unit < 0x80)
            return unit >= u'A' && unit <= u'Z';
    }
    return QChar::isUpper(codePoint(i));
}

ScanMarker::ScanMarker(QString text)
    : text_(std::move(text))
    , characters_(text_)
{
}

// The characters are cut anew so that their view points into this object's own text_, which is
// initialised first because it is declared first.
ScanMarker::ScanMarker(const ScanMarker& other)
    : text_(other.text_)
    , characters_(text_)
{
}

ScanMarker& ScanMarker::operator=(const ScanMarker& other)
{
    if (this != &other) {
        text_ = other.text_;
        characters_ = CharacterText(text_);
    }
    return *this;
}

bool LineScanner::matches(const ScanMarker& marker, int i) const
{
    const CharacterText& wanted = marker.characters();
    const int count = wanted.size();
    if (count == 0 || i < 0 || i + count > count_)
        return false;
    if (isSimple() && wanted.isSimple())
        return text_.mid(i, count) == marker.text();
    // Segmented text is compared by whole characters: the marker "*" does not match a "*" followed
    // by a combining mark, which is one character of two units.
    for (int k = 0; k < count; ++k) {
        if (character(i + k) != wanted.character(k))
            return false;
    }
    return true;
}

bool LineScanner::matches(QStringView plain, int i) const
{
    // Fixed grammar texts are ASCII: one unit, one character.
    const int count = int(plain.size());
    if (i < 0 || i + count > count_)
        return false;
    if (isSimple())
        return text_.mid(i, count) == plain;
    for (int k = 0; k < count; ++k) {
        if (!is(i + k, plain[k].unicode()))
            return false;
    }
    return true;
}

} // namespace tavlon
