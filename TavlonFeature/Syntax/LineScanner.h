#pragma once

#include <QtCore/QString>
#include <QtCore/QStringView>

#include <cstdint>
#include <vector>

namespace tavlon {

// A text cut into user-perceived characters (extended grapheme clusters). Most text is ASCII, in
// which every UTF-16 unit is a character: such text keeps no table, and only text that needs it
// is segmented. Character i spans the units offset(i)..offset(i + 1).
class CharacterText {
public:
    CharacterText() = default;
    explicit CharacterText(QStringView text);

    QStringView text() const { return text_; }
    int size() const { return count_; }
    // True when every UTF-16 unit is one character.
    bool isSimple() const { return offsets_.empty(); }
    std::int32_t offset(int i) const { return offsets_.empty() ? i : offsets_[std::size_t(i)]; }
    QStringView character(int i) const { return text_.mid(offset(i), offset(i + 1) - offset(i)); }
    // Character i is exactly the one unit c.
    bool is(int i, char16_t c) const
    {
        return offsets_.empty() ? text_[i].unicode() == c
                                : (offsets_[std::size_t(i) + 1] - offsets_[std::size_t(i)] == 1
                                    && text_[offsets_[std::size_t(i)]].unicode() == c);
    }
    // The first code point of character i; Unicode properties of a character are its first's.
    char32_t codePoint(int i) const;
    bool isLetter(int i) const;
    bool isNumber(int i) const;
    bool isUppercase(int i) const;
    bool isSpaceOrTab(int i) const { return is(i, u' ') || is(i, u'\t'); }
    // The units of characters from..to.
    QStringView slice(int from, int to) const { return text_.mid(offset(from), offset(to) - offset(from)); }

protected:
    QStringView text_;
    std::vector<std::int32_t> offsets_; // count_ + 1 entries, or none for simple text
    int count_ = 0;
};

// A comment marker, string delimiter or other fixed text that a grammar looks for, compared with
// a line character by character. It owns its text.
class ScanMarker {
public:
    ScanMarker() = default;
    explicit ScanMarker(QString text);
    ScanMarker(const ScanMarker& other);
    ScanMarker& operator=(const ScanMarker& other);

    const QString& text() const { return text_; }
    const CharacterText& characters() const { return characters_; }
    int size() const { return characters_.size(); }
    bool isEmpty() const { return text_.isEmpty(); }

private:
    QString text_;
    CharacterText characters_;
};

// One line prepared for a grammar: its characters and the UTF-16 offset at which each begins.
// A line never holds its own line terminator. Tokens from character i to j run from offset(i)
// to offset(j).
class LineScanner : public CharacterText {
public:
    explicit LineScanner(QStringView line)
        : CharacterText(line)
    {
    }

    QStringView line() const { return text_; }
    // The marker's characters stand at position i (false when the line ends first).
    bool matches(const ScanMarker& marker, int i) const;
    // The plain text's characters stand at position i; a convenience for grammars' fixed texts.
    bool matches(QStringView plain, int i) const;
};

} // namespace tavlon
