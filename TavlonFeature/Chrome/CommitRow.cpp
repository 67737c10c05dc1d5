/*
 * Measures and draws a commit as a fixed stack of lines: author line, one or two subject lines,
 * then the date line. A list asks height() for the room a row needs and then hands paint() a
 * rectangle of that height. Both send the subject through subjectLines() at 12 pixels, and the
 * vertical steps in paint() add up to the sum in height(), so a change to one has to be made in
 * the other.
 */
#include "Chrome/CommitRow.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>
#include <QtGui/QPalette>
#include <QtGui/QTextLayout>

#include "Chrome/CommitMonogram.h"
#include "Support/Appearance.h"
#include "Syntax/ThemePalette.h"

namespace tavlon::CommitRow {

namespace {

constexpr int monogramSize = 22;
constexpr int spacing = 9;
constexpr int subjectLineHeight = 15;

QFont sized(const QFont& base, int pixels, QFont::Weight weight = QFont::Normal)
{
    QFont font = base;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

QFont monospaced(const QFont& base, int pixels)
{
    QFont font = sized(base, pixels);
    font.setFamily(QStringLiteral("monospace"));
    font.setStyleHint(QFont::Monospace);
    return font;
}

// The subject laid out on at most two lines, the second cut with an ellipsis.
QStringList subjectLines(const QString& subject, int width, const QFont& font)
{
    // With no room to wrap in, the subject comes back whole as one line, so a very narrow row
    // still counts one line of height.
    if (width <= 0)
        return { subject };
    const QFontMetrics metrics(font);
    if (metrics.horizontalAdvance(subject) <= width)
        return { subject };
    // QTextLayout finds the break, so it falls between words where it can; one line is laid out
    // here because the rest is cut by elidedText instead of being wrapped again.
    QTextLayout layout(subject, font);
    layout.beginLayout();
    QTextLine first = layout.createLine();
    first.setLineWidth(width);
    layout.endLayout();
    const int cut = first.textLength();
    // The blank at the break belongs to the first line's length, so both halves are trimmed to
    // keep it from shifting the text or using up width.
    return { subject.left(cut).trimmed(), metrics.elidedText(subject.mid(cut).trimmed(), Qt::ElideRight, width) };
}

} // namespace

QString dateText(const QDateTime& date)
{
    return date.toLocalTime().toString(QStringLiteral("dd.MM.yy"));
}

int height(const GitCommit& commit, int width, const QFont& base)
{
    const int textWidth = width - 16 - monogramSize - spacing;
    const int lines = int(subjectLines(commit.subject, textWidth, sized(base, 12)).size());
    // Top to bottom: inset, author line, gap, subject, gap, date line, inset. One subject line
    // gives 52 pixels, two give 67.
    return 2 + 16 + 2 + lines * subjectLineHeight + 2 + 13 + 2;
}

void paint(QPainter& painter, const QRect& rect, const GitCommit& commit, const std::optional<QString>& chip,
    const QPalette& palette, const QFont& base)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = appearanceFor(palette);
    const QColor accent = ThemePalette::shared().accent.resolved(appearance);
    const QColor secondary = ThemePalette::shared().secondaryText.resolved(appearance);
    const QColor primary = palette.color(QPalette::Text);
    const QRect inner = rect.adjusted(8, 2, -8, -2);
    CommitMonogram::paint(painter, QRectF(inner.left(), inner.top(), monogramSize, monogramSize), commit, base);
    const int x = inner.left() + monogramSize + spacing;
    const int width = inner.right() - x;
    int y = inner.top();

    // Chip, author and short hash.
    int authorX = x;
    // The chip takes 14 pixels and a gap of 6, so the author starts 20 further right; without a
    // chip the author moves up to the monogram's side.
    if (chip) {
        const QRect chipRect(x, y + 1, 14, 14);
        QColor fill = accent;
        fill.setAlphaF(0.25f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(chipRect, 3, 3);
        painter.setFont(sized(base, 9, QFont::Bold));
        painter.setPen(accent);
        painter.drawText(chipRect, Qt::AlignCenter, *chip);
        authorX += 14 + 6;
    }
    const QFont hashFont = monospaced(base, 10);
    // The hash is measured before the author is drawn because it is shown uncut, and the author
    // gets what is left.
    const int hashWidth = QFontMetrics(hashFont).horizontalAdvance(commit.shortSHA);
    painter.setFont(hashFont);
    painter.setPen(secondary);
    painter.drawText(QRect(inner.right() - hashWidth, y, hashWidth, 16), Qt::AlignVCenter | Qt::AlignRight, commit.shortSHA);
    const QFont authorFont = sized(base, 12, QFont::DemiBold);
    // In a 300 pixel row at x = 0 with a 42 pixel hash, the author has 291 - 42 - 6 - 39 = 204
    // pixels, or 184 beside a chip. The floor of 0 keeps a narrow row from passing a negative
    // width on.
    const int authorWidth = std::max(0, inner.right() - hashWidth - 6 - authorX);
    painter.setFont(authorFont);
    painter.setPen(primary);
    painter.drawText(QRect(authorX, y, authorWidth, 16), Qt::AlignVCenter | Qt::AlignLeft,
        QFontMetrics(authorFont).elidedText(commit.authorName, Qt::ElideRight, authorWidth));
    y += 18;

    // The subject.
    const QFont subjectFont = sized(base, 12);
    painter.setFont(subjectFont);
    painter.setPen(secondary);
    for (const QString& line : subjectLines(commit.subject, width, subjectFont)) {
        painter.drawText(QRect(x, y, width, subjectLineHeight), Qt::AlignVCenter | Qt::AlignLeft, line);
        y += subjectLineHeight;
    }
    y += 2;

    // Merge symbol and date.
    if (commit.isMerge()) {
        // The symbol and the right-aligned date share this line, both in the secondary colour
        // still set from the subject.
        painter.setFont(sized(base, 9));
        painter.drawText(QRect(x, y, 12, 13), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("\u22D4"));
    }
    QFont dateFont = sized(base, 10);
    dateFont.setStyleHint(QFont::Monospace);
    painter.setFont(dateFont);
    painter.drawText(QRect(x, y, width, 13), Qt::AlignVCenter | Qt::AlignRight, dateText(commit.authorDate));
    painter.restore();
}

} // namespace tavlon::CommitRow
