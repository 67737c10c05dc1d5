#include "InlineMarkdown.h"

#include <optional>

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

class Converter {
public:
    explicit Converter(QStringView text) : text_(text) { }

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
    qsizetype findRun(QChar marker, qsizetype count, qsizetype from, qsizetype end) const
    {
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
        return -1;
    }

    bool emphasis(QString& out, qsizetype& i, qsizetype end)
    {
        const QChar marker = text_[i];
        qsizetype run = 0;
        while (i + run < end && text_[i + run] == marker)
            ++run;
        const qsizetype count = marker == u'~' ? (run == 2 ? 2 : 0) : std::min<qsizetype>(run, 2);
        if (count == 0 || i + count >= end || text_[i + count].isSpace())
            return false;
        // The closing run: the same markers, not preceded by a space.
        for (qsizetype close = i + count + 1; close + count <= end; ++close) {
            if (text_.mid(close, count) != text_.mid(i, count) || text_[close - 1].isSpace())
                continue;
            if (close + count < end && text_[close + count] == marker)
                continue;
            const char* tag = marker == u'~' ? "s" : count == 2 ? "b" : "i";
            out += QStringLiteral("<%1>").arg(QLatin1String(tag)) + convert(i + count, close)
                + QStringLiteral("</%1>").arg(QLatin1String(tag));
            i = close + count;
            return true;
        }
        return false;
    }

    std::optional<QString> parseLink(qsizetype& i, qsizetype end)
    {
        const qsizetype closeText = text_.indexOf(u']', i + 1);
        if (closeText < 0 || closeText + 1 >= end || text_[closeText + 1] != u'(')
            return std::nullopt;
        const qsizetype closeAddress = text_.indexOf(u')', closeText + 2);
        if (closeAddress < 0 || closeAddress >= end)
            return std::nullopt;
        const QString address = text_.mid(closeText + 2, closeAddress - closeText - 2).trimmed().toString();
        if (address.contains(u' '))
            return std::nullopt;
        const QString html = QStringLiteral("<a href=\"%1\">%2</a>").arg(escaped(address), convert(i + 1, closeText));
        i = closeAddress + 1;
        return html;
    }

    QStringView text_;
};

} // namespace

QString inlineMarkdownToHtml(const QString& text) { return Converter(text).convert(0, text.size()); }

} // namespace orb
