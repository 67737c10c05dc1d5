#include "Folder/GlobPattern.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

namespace tavlon {
namespace {

constexpr char32_t slash = U'/';

// POSIX classes, ASCII only as in git.
constexpr std::array<const char16_t*, 12> classNames {u"alnum", u"alpha", u"blank", u"cntrl", u"digit", u"graph",
    u"lower", u"print", u"punct", u"space", u"upper", u"xdigit"};

bool inClass(int index, char32_t c)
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

// The code point at `i`, advancing `i` past it (a lone surrogate stands for itself).
char32_t next(QStringView text, qsizetype& i)
{
    const char16_t unit = text[i].unicode();
    if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
        const char32_t c = QChar::surrogateToUcs4(unit, text[i + 1].unicode());
        i += 2;
        return c;
    }
    i += 1;
    return unit;
}

// A small bit set over token positions, on the stack for every pattern a person writes.
class StateSet {
public:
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
                bits &= bits - 1;
                f(w * 64 + static_cast<size_t>(bit));
            }
        }
    }

private:
    std::uint64_t* data() { return heap_.empty() ? inline_.data() : heap_.data(); }
    const std::uint64_t* data() const { return heap_.empty() ? inline_.data() : heap_.data(); }
    size_t words_;
    std::array<std::uint64_t, 4> inline_ {};
    std::vector<std::uint64_t> heap_;
};

} // namespace

GlobPattern::GlobPattern(QStringView body, bool anywhere)
{
    compile(body);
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

    // Shapes that need no walk: literals with at most one star or trailing run at either end.
    std::u32string literal;
    int stars = 0;
    bool other = false;
    for (const Token& token : tokens_) {
        if (token.kind == Kind::literal)
            literal.push_back(token.ch);
        else if (token.kind == Kind::star || token.kind == Kind::anyRun)
            ++stars;
        else
            other = true;
    }
    if (!other && stars <= 1) {
        text_ = QString::fromUcs4(literal.data(), static_cast<qsizetype>(literal.size()));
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
        std::u32string head;
        for (const Token& token : tokens_) {
            if (token.kind != Kind::literal)
                break;
            head.push_back(token.ch);
        }
        std::u32string tail;
        for (auto it = tokens_.rbegin(); it != tokens_.rend() && it->kind == Kind::literal; ++it)
            tail.insert(tail.begin(), it->ch);
        head_ = QString::fromUcs4(head.data(), static_cast<qsizetype>(head.size()));
        tail_ = QString::fromUcs4(tail.data(), static_cast<qsizetype>(tail.size()));
    }
    tokens_.push_back(Token {Kind::end});
}

void GlobPattern::compile(QStringView body)
{
    qsizetype i = 0;
    while (i < body.size()) {
        const qsizetype start = i;
        const char32_t c = next(body, i);
        if (c == U'*') {
            qsizetype run = 1;
            while (i < body.size() && body[i] == u'*') {
                ++i;
                ++run;
            }
            if (run >= 2 && i < body.size() && body[i] == u'/') {
                ++i;
                tokens_.push_back(Token {Kind::folders});
                tokens_.push_back(Token {Kind::foldersInside});
            } else if (run >= 2 && i == body.size()) {
                tokens_.push_back(Token {Kind::anyRun});
            } else if (tokens_.empty() || tokens_.back().kind != Kind::star) {
                tokens_.push_back(Token {Kind::star});
            }
        } else if (c == U'?') {
            tokens_.push_back(Token {Kind::any});
        } else if (c == U'[') {
            i = start;
            if (!parseSet(body, i)) {
                never_ = true;
                return;
            }
        } else if (c == U'\\') {
            if (i >= body.size()) {
                never_ = true;
                return;
            }
            tokens_.push_back(Token {Kind::literal, false, next(body, i)});
        } else {
            tokens_.push_back(Token {Kind::literal, false, c});
        }
    }
}

bool GlobPattern::parseSet(QStringView body, qsizetype& i)
{
    ++i; // "["
    Token token {Kind::set};
    if (i < body.size() && (body[i] == u'!' || body[i] == u'^')) {
        token.negatedSet = true;
        ++i;
    }
    CharSet set;
    bool first = true;
    while (i < body.size()) {
        if (body[i] == u']' && !first) {
            ++i;
            token.setIndex = static_cast<int>(sets_.size());
            sets_.push_back(std::move(set));
            tokens_.push_back(token);
            return true;
        }
        first = false;
        if (body.mid(i).startsWith(u"[:")) {
            const qsizetype close = body.indexOf(u":]", i + 2);
            if (close < 0)
                return false;
            const QStringView name = body.mid(i + 2, close - i - 2);
            int found = -1;
            for (size_t k = 0; k < classNames.size(); ++k) {
                if (name == QStringView(classNames[k]))
                    found = static_cast<int>(k);
            }
            if (found < 0)
                return false; // git refuses the whole pattern
            set.classes |= 1u << found;
            i = close + 2;
            continue;
        }
        char32_t low = next(body, i);
        if (low == U'\\') {
            if (i >= body.size())
                return false;
            low = next(body, i);
        }
        char32_t high = low;
        if (i + 1 < body.size() && body[i] == u'-' && body[i + 1] != u']') {
            ++i;
            high = next(body, i);
            if (high == U'\\') {
                if (i >= body.size())
                    return false;
                high = next(body, i);
            }
        }
        // git reads the first character of a range on its own before the range itself, so a
        // reversed range such as "x-a" still matches its first character.
        set.ranges.push_back({low, std::max(low, high)});
    }
    return false; // unclosed
}

bool GlobPattern::inSet(const CharSet& set, char32_t c) const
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

bool GlobPattern::matches(QStringView subject, QStringView lastComponent) const
{
    if (never_)
        return false;
    const QStringView target = nameOnly_ ? lastComponent : subject;
    switch (shape_) {
    case Shape::exact: return target == text_;
    case Shape::suffix:
        return target.endsWith(text_) && !target.first(target.size() - text_.size()).contains(u'/');
    case Shape::prefix: return target.startsWith(text_) && !target.mid(text_.size()).contains(u'/');
    case Shape::prefixAnything: return target.startsWith(text_);
    case Shape::general: break;
    }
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
    qsizetype at = 0;
    while (at < subject.size()) {
        const char32_t c = next(subject, at);
        following.clear();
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
                if (c != slash && inSet(sets_[static_cast<size_t>(token.setIndex)], c) != token.negatedSet)
                    following.set(i + 1);
                break;
            case Kind::star:
                if (c != slash)
                    following.set(i);
                break;
            case Kind::anyRun: following.set(i); break;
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
            case Kind::end: break;
            }
        });
        close(following);
        if (following.empty())
            return false;
        std::swap(current, following);
    }
    return current.test(count - 1);
}

} // namespace tavlon
