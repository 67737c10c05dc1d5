/*
 * Compiles a gitignore pattern into a list of byte tokens and tests paths against it. The
 * constructor calls compile, which hands brackets to parseSet, then looks for a shape that plain
 * string comparison can answer; what remains general gets a literal head and tail as a quick
 * filter. matches picks the whole path or its last name, tries the shape or the filter, and only
 * then calls run, which moves a set of token positions over the bytes of the path. Pattern and
 * path pass through the same Utf8Bytes reader, so both sides see the same bytes.
 */
#include "Folder/GlobPattern.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>

namespace tavlon {
namespace {

constexpr unsigned char slash = '/';

// POSIX classes, ASCII only as in git.
constexpr std::array<const char*, 12> classNames {"alnum", "alpha", "blank", "cntrl", "digit", "graph", "lower",
    "print", "punct", "space", "upper", "xdigit"};

// The index is a position in classNames and also the bit number in CharSet::classes, so the cases
// here and the names there must keep the same order.
bool inClass(int index, unsigned char c)
{
    if (c > 0x7f)
        return false;
    const bool digit = c >= U'0' && c <= U'9';
    const bool lower = c >= U'a' && c <= U'z';
    const bool upper = c >= U'A' && c <= U'Z';
    const bool graph = c > 0x20 && c < 0x7f;
    switch (index) {
    case 0: return digit || lower || upper;
    case 1: return lower || upper;
    case 2: return c == U' ' || c == U'\t';
    case 3: return c < 0x20 || c == 0x7f;
    case 4: return digit;
    case 5: return graph;
    case 6: return lower;
    case 7: return graph || c == U' ';
    case 8: return graph && !digit && !lower && !upper;
    case 9: return c == U' ' || (c >= U'\t' && c <= U'\r');
    case 10: return upper;
    case 11: return digit || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F');
    }
    return false;
}

// The UTF-8 bytes of a text, read one at a time without copying it: git matches patterns against
// the bytes of a path, so a multi-byte character is several subjects for "?" and "[…]". A lone
// surrogate from U+DC80 to U+DCFF stands for the raw byte it escapes (a name that is not UTF-8);
// any other lone surrogate reads as U+FFFD.
class Utf8Bytes {
public:
    explicit Utf8Bytes(QStringView text) : text_(text) { }

    bool atEnd() const { return pending_ == 0 && at_ >= text_.size(); }
    // Must not be called when atEnd() is true, because load reads the next unit without a bounds
    // check.
    unsigned char next()
    {
        if (pending_ == 0)
            load();
        // The bytes sit at the end of the array, so the count left gives the index: with two
        // pending, this reads index 2, then 3.
        return bytes_[std::size_t(4 - pending_--)];
    }

private:
    void load()
    {
        const char16_t unit = text_[at_].unicode();
        char32_t c = unit;
        ++at_;
        if (QChar::isHighSurrogate(unit) && at_ < text_.size() && QChar::isLowSurrogate(text_[at_].unicode())) {
            c = QChar::surrogateToUcs4(unit, text_[at_].unicode());
            ++at_;
        } else if (unit >= 0xDC80 && unit <= 0xDCFF) {
            // The escaped byte is the low part of the unit: U+DCE4 gives the single byte 0xE4.
            put({ static_cast<unsigned char>(unit - 0xDC00) });
            return;
        } else if (QChar::isSurrogate(unit)) {
            c = 0xFFFD;
        }
        // Standard UTF-8 packing by size: "ä" is U+00E4, so it takes the two-byte form 0xC3 0xA4.
        if (c < 0x80)
            put({ static_cast<unsigned char>(c) });
        else if (c < 0x800)
            put({ static_cast<unsigned char>(0xC0 | (c >> 6)), static_cast<unsigned char>(0x80 | (c & 0x3F)) });
        else if (c < 0x10000)
            put({ static_cast<unsigned char>(0xE0 | (c >> 12)), static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F)),
                static_cast<unsigned char>(0x80 | (c & 0x3F)) });
        else
            put({ static_cast<unsigned char>(0xF0 | (c >> 18)), static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F)),
                static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F)), static_cast<unsigned char>(0x80 | (c & 0x3F)) });
    }
    void put(std::initializer_list<unsigned char> bytes)
    {
        pending_ = int(bytes.size());
        std::copy(bytes.begin(), bytes.end(), bytes_.begin() + (4 - pending_));
    }

    QStringView text_;
    qsizetype at_ = 0;
    std::array<unsigned char, 4> bytes_ {};
    int pending_ = 0;
};

QByteArray utf8Bytes(QStringView text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    Utf8Bytes reader(text);
    while (!reader.atEnd())
        bytes.append(char(reader.next()));
    return bytes;
}

// A small bit set over token positions, on the stack for every pattern a person writes.
class StateSet {
public:
    // Four inline words hold 256 positions; a count of 257 rounds up to five words and moves the
    // set to the heap.
    explicit StateSet(size_t count) : words_((count + 63) / 64)
    {
        if (words_ > inline_.size())
            heap_.assign(words_, 0);
        clear();
    }
    void clear() { std::fill(data(), data() + words_, 0); }
    void set(size_t i) { data()[i / 64] |= std::uint64_t(1) << (i % 64); }
    bool test(size_t i) const { return (data()[i / 64] >> (i % 64)) & 1; }
    bool empty() const
    {
        for (size_t w = 0; w < words_; ++w) {
            if (data()[w])
                return false;
        }
        return true;
    }
    template <class F> void forEach(F f) const
    {
        for (size_t w = 0; w < words_; ++w) {
            std::uint64_t bits = data()[w];
            while (bits) {
                const int bit = __builtin_ctzll(bits);
                // Clears the lowest set bit of the local copy, so the set itself is unchanged:
                // binary 1010 reports 1, then 3.
                bits &= bits - 1;
                f(w * 64 + static_cast<size_t>(bit));
            }
        }
    }

private:
    // The address is worked out on each call and not stored, since a stored pointer to inline_
    // would point into the other object after the swap in run.
    std::uint64_t* data() { return heap_.empty() ? inline_.data() : heap_.data(); }
    const std::uint64_t* data() const { return heap_.empty() ? inline_.data() : heap_.data(); }
    size_t words_;
    std::array<std::uint64_t, 4> inline_ {};
    std::vector<std::uint64_t> heap_;
};

} // namespace

// The order of steps matters: nameOnly_ is decided before the folder tokens go in front, and the
// end token is added last so that the shape tests see only real pattern tokens.
GlobPattern::GlobPattern(QStringView body, bool anywhere)
{
    compile(utf8Bytes(body), anywhere);
    // The token list may be incomplete here and has no end token; matches tests never_ before it
    // touches anything else.
    if (never_)
        return;
    bool crossesFolders = false;
    for (const Token& token : tokens_) {
        if (token.kind == Kind::anyRun || token.kind == Kind::folders
            || (token.kind == Kind::literal && token.ch == slash))
            crossesFolders = true;
    }
    nameOnly_ = anywhere && !crossesFolders;
    if (anywhere && !nameOnly_)
        tokens_.insert(tokens_.begin(), {Token {Kind::folders}, Token {Kind::foldersInside}});

    // The literal bytes of a run of tokens as text, when they are whole characters.
    const auto text = [](const QByteArray& bytes) -> std::optional<QString> {
        QString decoded = QString::fromUtf8(bytes);
        // A raw byte such as 0xE4 on its own decodes to a replacement character and does not
        // survive the round trip; such a pattern must be left to the byte walk.
        if (decoded.toUtf8() != bytes)
            return std::nullopt;
        return decoded;
    };

    // Shapes that need no walk: literals with at most one star or trailing run at either end.
    QByteArray literal;
    int stars = 0;
    bool other = false;
    for (const Token& token : tokens_) {
        if (token.kind == Kind::literal)
            literal.append(char(token.ch));
        else if (token.kind == Kind::star || token.kind == Kind::anyRun)
            ++stars;
        else
            other = true;
    }
    const std::optional<QString> literalText = text(literal);
    // One star in the middle, as in "a*b", passes this test but fits none of the branches below,
    // so the shape stays general.
    if (!other && stars <= 1 && literalText) {
        text_ = *literalText;
        if (stars == 0)
            shape_ = Shape::exact;
        else if (tokens_.front().kind == Kind::star)
            shape_ = Shape::suffix;
        else if (tokens_.back().kind == Kind::star)
            shape_ = Shape::prefix;
        else if (tokens_.back().kind == Kind::anyRun)
            shape_ = Shape::prefixAnything;
    }
    if (shape_ == Shape::general) {
        QByteArray head;
        for (const Token& token : tokens_) {
            if (token.kind != Kind::literal)
                break;
            head.append(char(token.ch));
        }
        QByteArray tail;
        for (auto it = tokens_.rbegin(); it != tokens_.rend() && it->kind == Kind::literal; ++it)
            tail.prepend(char(it->ch));
        // Literal bytes that are not whole characters leave the text empty, which turns the filter
        // off for that end.
        head_ = text(head).value_or(QString());
        tail_ = text(tail).value_or(QString());
    }
    // Gives the walk its accepting position, and makes sure that the steps to i + 1 and i + 2 stay
    // inside the token list.
    tokens_.push_back(Token {Kind::end});
}

void GlobPattern::compile(const QByteArray& body, bool anywhere)
{
    qsizetype i = 0;
    // git compares the literal text in front of the first wildcard on its own and matches the rest
    // from its start, so a "**" right after that text stands where a "**" after a "/" stands.
    // Anywhere else a "**" is a plain "*"; and a pattern without a "/" is matched against the last
    // name alone, where every "**" is one.
    bool wildcardSeen = false;
    while (i < body.size()) {
        const qsizetype at = i;
        const unsigned char c = static_cast<unsigned char>(body[i++]);
        if (c == '*') {
            qsizetype run = 1;
            while (i < body.size() && body[i] == '*') {
                ++i;
                ++run;
            }
            const bool wild = run >= 2 && !anywhere && (!wildcardSeen || body[at - 1] == '/');
            wildcardSeen = true;
            if (wild && i < body.size() && body[i] == '/') {
                ++i;
                tokens_.push_back(Token {Kind::folders});
                tokens_.push_back(Token {Kind::foldersInside});
            } else if (wild && i == body.size()) {
                tokens_.push_back(Token {Kind::anyRun});
            } else if (tokens_.empty() || tokens_.back().kind != Kind::star) {
                tokens_.push_back(Token {Kind::star});
            }
        } else if (c == '?') {
            wildcardSeen = true;
            tokens_.push_back(Token {Kind::any});
        } else if (c == '[') {
            wildcardSeen = true;
            if (!parseSet(body, i)) {
                never_ = true;
                return;
            }
        } else if (c == '\\') {
            wildcardSeen = true;
            if (i >= body.size()) {
                never_ = true;
                return;
            }
            // Only one byte is taken; the later bytes of a multi-byte character are not special
            // and follow as literals.
            tokens_.push_back(Token {Kind::literal, false, static_cast<unsigned char>(body[i++])});
        } else {
            tokens_.push_back(Token {Kind::literal, false, c});
        }
    }
}

// git's reading of a bracket, byte for byte: a range is made of the bytes on either side of "-",
// so "[ä-ö]" holds the first byte of "ä", the bytes from its second to the first of "ö", and the
// second byte of "ö". `i` is just past the "[" and ends just past the "]".
bool GlobPattern::parseSet(const QByteArray& body, qsizetype& i)
{
    const auto at = [&body](qsizetype k) -> unsigned char {
        return k < body.size() ? static_cast<unsigned char>(body[k]) : 0;
    };
    Token token {Kind::set};
    CharSet set;
    qsizetype p = i;
    unsigned char ch = at(p);
    if (ch == '!' || ch == '^') {
        token.negatedSet = true;
        ch = at(++p);
    }
    // Zero means that no byte is available to start a range. It is also set after a range or a
    // class, so the second "-" in "[a-c-e]" is a member and the set holds a, b, c, "-" and e.
    unsigned char previous = 0;
    // The closing "]" is looked for only after a member has been taken, so a "]" in first place is
    // a member: "[]a]" holds "]" and "a".
    for (;;) {
        if (p >= body.size())
            return false; // unclosed
        if (ch == '\\') {
            ch = at(++p);
            if (p >= body.size())
                return false;
            set.ranges.push_back({ch, ch});
        } else if (ch == '-' && previous && p + 1 < body.size() && at(p + 1) != ']') {
            ch = at(++p);
            if (ch == '\\') {
                ch = at(++p);
                if (p >= body.size())
                    return false;
            }
            // A reversed range holds nothing; its first byte was taken on its own before it.
            if (previous <= ch)
                set.ranges.push_back({previous, ch});
            ch = 0;
        } else if (ch == '[' && at(p + 1) == ':') {
            // For "[:digit:]" the search stops at the first "]", and the name is the five bytes
            // between the two colons.
            const qsizetype nameStart = p + 2;
            qsizetype close = nameStart;
            while (close < body.size() && at(close) != ']')
                ++close;
            if (close >= body.size())
                return false;
            // The length test covers "[[:]", where the colon before the "]" is the opening one. In
            // the fallback p stays on the "[", so the ":" is read next as a member of its own.
            if (close - nameStart - 1 < 0 || at(close - 1) != ':') {
                // No ":]" before the first "]": the "[" is an ordinary member.
                set.ranges.push_back({'[', '['});
            } else {
                const QByteArrayView name(body.constData() + nameStart, close - nameStart - 1);
                int found = -1;
                for (size_t k = 0; k < classNames.size(); ++k) {
                    if (name == QByteArrayView(classNames[k]))
                        found = static_cast<int>(k);
                }
                if (found < 0)
                    return false; // git refuses the whole pattern
                set.classes |= 1u << found;
                p = close;
                ch = 0;
            }
        } else {
            set.ranges.push_back({ch, ch});
        }
        previous = ch;
        ch = at(++p);
        if (ch == ']' && p < body.size())
            break;
    }
    i = p + 1;
    token.setIndex = static_cast<int>(sets_.size());
    sets_.push_back(std::move(set));
    tokens_.push_back(token);
    return true;
}

// Answers plain membership only; run applies the negation.
bool GlobPattern::inSet(const CharSet& set, unsigned char c) const
{
    for (const Range& range : set.ranges) {
        if (c >= range.low && c <= range.high)
            return true;
    }
    for (int k = 0; k < static_cast<int>(classNames.size()); ++k) {
        if ((set.classes >> k) & 1u && inClass(k, c))
            return true;
    }
    return false;
}

bool GlobPattern::matches(QStringView subject) const
{
    const qsizetype cut = subject.lastIndexOf(u'/');
    return matches(subject, cut < 0 ? subject : subject.mid(cut + 1));
}

// lastComponent must be the part of subject after its last "/", or all of it when there is none;
// it is used only for name-only patterns.
bool GlobPattern::matches(QStringView subject, QStringView lastComponent) const
{
    if (never_)
        return false;
    const QStringView target = nameOnly_ ? lastComponent : subject;
    switch (shape_) {
    case Shape::exact: return target == text_;
    case Shape::suffix:
        // The endsWith test has to come first, as it guarantees that the size difference is not
        // negative. The rest is what the star takes: for "*.txt", "d/a.txt" leaves "d/a" and fails
        // on the slash.
        return target.endsWith(text_) && !target.first(target.size() - text_.size()).contains(u'/');
    case Shape::prefix: return target.startsWith(text_) && !target.mid(text_.size()).contains(u'/');
    case Shape::prefixAnything: return target.startsWith(text_);
    case Shape::general: break;
    }
    // Passing both tests is not yet a match, as head and tail may overlap: "ab*ba" lets "aba"
    // through here and the walk rejects it.
    if (!target.startsWith(head_) || !target.endsWith(tail_))
        return false;
    return run(target);
}

bool GlobPattern::run(QStringView subject) const
{
    const size_t count = tokens_.size();
    StateSet current(count);
    StateSet following(count);
    // Positions reached without taking a character: past a star, a run, or a folder group.
    const auto close = [this, count](StateSet& states) {
        // One rising pass is enough, because each step sets a higher position that the loop has
        // yet to visit.
        for (size_t i = 0; i < count; ++i) {
            if (!states.test(i))
                continue;
            const Kind kind = tokens_[i].kind;
            if (kind == Kind::star || kind == Kind::anyRun)
                states.set(i + 1);
            else if (kind == Kind::folders)
                states.set(i + 2);
        }
    };
    current.set(0);
    close(current);
    Utf8Bytes bytes(subject);
    while (!bytes.atEnd()) {
        const unsigned char c = bytes.next();
        following.clear();
        // Reads one set and writes the other, so a position moves by one token at most for each
        // byte before close runs.
        current.forEach([&](size_t i) {
            const Token& token = tokens_[i];
            switch (token.kind) {
            case Kind::literal:
                if (c == token.ch)
                    following.set(i + 1);
                break;
            case Kind::any:
                if (c != slash)
                    following.set(i + 1);
                break;
            case Kind::set:
                // The slash is refused before the negation is applied; otherwise "[!a]" would take
                // a "/".
                if (c != slash && inSet(sets_[static_cast<size_t>(token.setIndex)], c) != token.negatedSet)
                    following.set(i + 1);
                break;
            case Kind::star:
                if (c != slash)
                    following.set(i);
                break;
            case Kind::anyRun: following.set(i); break;
            // The first byte enters a folder name, and foldersInside then waits for a "/" before
            // the token after the group may start.
            case Kind::folders:
                following.set(i + 1);
                if (c == slash)
                    following.set(i + 2);
                break;
            case Kind::foldersInside:
                following.set(i);
                if (c == slash)
                    following.set(i + 1);
                break;
            // The end token takes no byte, so a match that is complete too early dies when more of
            // the path follows.
            case Kind::end: break;
            }
        });
        close(following);
        if (following.empty())
            return false;
        std::swap(current, following);
    }
    // Only the end position counts; reaching it needs the whole pattern and the whole subject to
    // be used up.
    return current.test(count - 1);
}

} // namespace tavlon
