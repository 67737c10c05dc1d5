#include "InlineMarkdown.h"

#include <map>
#include <optional>
#include <tuple>
#include <vector>

namespace orb {

namespace {

QString escaped(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            out += QLatin1String("&amp;");
            break;
        case u'<':
            out += QLatin1String("&lt;");
            break;
        case u'>':
            out += QLatin1String("&gt;");
            break;
        case u'"':
            out += QLatin1String("&quot;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

bool isPunctuation(QChar c) { return c.isPunct() || c.isSymbol(); }

// Converts in time linear in the text: searches for a closing marker that found none are
// remembered, so that a run of unmatched openers ("~~a ~~a ~~a …") is not searched to the end
// again and again, the next "]" and ")" are known for every position, and nesting is bounded (the
// markers of deeper levels are plain text), which also bounds the recursion.
class Converter {
public:
    explicit Converter(QStringView text) : text_(text), nextBracket_(nextOf(text, u']')), nextParen_(nextOf(text, u')')) { }

    QString convert(qsizetype begin, qsizetype end)
    {
        QString out;
        qsizetype i = begin;
        while (i < end) {
            const QChar c = text_[i];
            if (c == u'\\' && i + 1 < end && isPunctuation(text_[i + 1])) {
                out += escaped(text_.mid(i + 1, 1));
                i += 2;
                continue;
            }
            if (c == u'`') {
                qsizetype run = 0;
                while (i + run < end && text_[i + run] == u'`')
                    ++run;
                const qsizetype close = findRun(u'`', run, i + run, end);
                if (close >= 0) {
                    out += QLatin1String("<code>") + escaped(text_.mid(i + run, close - i - run)) + QLatin1String("</code>");
                    i = close + run;
                    continue;
                }
                out += escaped(text_.mid(i, run));
                i += run;
                continue;
            }
            if (c == u'[') {
                if (const auto link = parseLink(i, end)) {
                    out += *link;
                    continue;
                }
            }
            if (c == u'*' || c == u'_' || c == u'~') {
                if (emphasis(out, i, end))
                    continue;
            }
            out += escaped(text_.mid(i, 1));
            ++i;
        }
        return out;
    }

private:
    // The start of the next run of exactly `count` markers, or -1.
    qsizetype findRun(QChar marker, qsizetype count, qsizetype from, qsizetype end)
    {
        if (knownToFail(marker, count, from, end))
            return -1;
        for (qsizetype i = from; i < end;) {
            if (text_[i] != marker) {
                ++i;
                continue;
            }
            qsizetype run = 0;
            while (i + run < end && text_[i + run] == marker)
                ++run;
            if (run == count)
                return i;
            i += run;
        }
        rememberFailure(marker, count, from, end);
        return -1;
    }

    // Whether a search for `count` markers from `from` to `end` is sure to fail: one from no later
    // position to the same end already did.
    bool knownToFail(QChar marker, qsizetype count, qsizetype from, qsizetype end) const
    {
        const auto found = failedFrom_.find({ marker.unicode(), count, end });
        return found != failedFrom_.end() && found->second <= from;
    }
    void rememberFailure(QChar marker, qsizetype count, qsizetype from, qsizetype end)
    {
        auto [entry, inserted] = failedFrom_.try_emplace({ marker.unicode(), count, end }, from);
        if (!inserted)
            entry->second = std::min(entry->second, from);
    }

    // For each position, the first index at or after it holding `c` (the text's size when none).
    static std::vector<qsizetype> nextOf(QStringView text, QChar c)
    {
        std::vector<qsizetype> next(size_t(text.size()) + 1, text.size());
        for (qsizetype i = text.size() - 1; i >= 0; --i)
            next[size_t(i)] = text[i] == c ? i : next[size_t(i) + 1];
        return next;
    }

    // Converts a nested part, one level deeper.
    QString nested(qsizetype begin, qsizetype end)
    {
        ++depth_;
        QString out = convert(begin, end);
        --depth_;
        return out;
    }

    bool emphasis(QString& out, qsizetype& i, qsizetype end)
    {
        const QChar marker = text_[i];
        qsizetype run = 0;
        while (i + run < end && text_[i + run] == marker)
            ++run;
        const qsizetype count = marker == u'~' ? (run == 2 ? 2 : 0) : std::min<qsizetype>(run, 2);
        if (count == 0 || i + count >= end || text_[i + count].isSpace() || depth_ >= maximumDepth)
            return false;
        if (knownToFail(marker, count, i + count + 1, end))
            return false;
        // The closing run: the same markers, not preceded by a space.
        for (qsizetype close = i + count + 1; close + count <= end; ++close) {
            if (text_.mid(close, count) != text_.mid(i, count) || text_[close - 1].isSpace())
                continue;
            if (close + count < end && text_[close + count] == marker)
                continue;
            const char* tag = marker == u'~' ? "s" : count == 2 ? "b" : "i";
            out += QStringLiteral("<%1>").arg(QLatin1String(tag)) + nested(i + count, close)
                + QStringLiteral("</%1>").arg(QLatin1String(tag));
            i = close + count;
            return true;
        }
        rememberFailure(marker, count, i + count + 1, end);
        return false;
    }

    std::optional<QString> parseLink(qsizetype& i, qsizetype end)
    {
        if (depth_ >= maximumDepth)
            return std::nullopt;
        const qsizetype closeText = nextBracket_[size_t(i + 1)];
        if (closeText + 1 >= end || text_[closeText + 1] != u'(')
            return std::nullopt;
        const qsizetype closeAddress = nextParen_[size_t(closeText + 2)];
        if (closeAddress >= end)
            return std::nullopt;
        // Openers before one "](…)" share its address: it is read once.
        if (addressAt_ != closeText) {
            addressAt_ = closeText;
            address_ = text_.mid(closeText + 2, closeAddress - closeText - 2).trimmed().toString();
        }
        const QString& address = address_;
        if (address.contains(u' '))
            return std::nullopt;
        const QString html = QStringLiteral("<a href=\"%1\">%2</a>").arg(escaped(address), nested(i + 1, closeText));
        i = closeAddress + 1;
        return html;
    }

    static constexpr int maximumDepth = 16;

    QStringView text_;
    std::vector<qsizetype> nextBracket_;
    std::vector<qsizetype> nextParen_;
    std::map<std::tuple<char16_t, qsizetype, qsizetype>, qsizetype> failedFrom_;
    int depth_ = 0;
    qsizetype addressAt_ = -1;
    QString address_;
};

} // namespace

QString inlineMarkdownToHtml(const QString& text) { return Converter(text).convert(0, text.size()); }

} // namespace orb
