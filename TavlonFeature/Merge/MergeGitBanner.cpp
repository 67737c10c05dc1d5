/*
 * Draws the strip that tells which commits a merge in progress joins: one commit on the left, a
 * title and sentence in the middle, the other commit on the right. A new context, a new theme
 * generation or a palette change leads to rebuild, which throws away the content widget and makes
 * the columns again from the stored context. Colours are resolved to plain values while the labels
 * are made, which is why a change of appearance needs new widgets and not just a repaint. The
 * texts come from functions that take the context as a parameter, and the small widgets in the
 * unnamed namespace lay out and paint them. Until a context is set, only the shaded background is
 * drawn.
 */
#include "Merge/MergeGitBanner.h"

#include "Chrome/ChromeSymbol.h"
#include "Chrome/ChromeWidgetParts.h"
#include "Chrome/MiddleElidedLabel.h"
#include "Syntax/MergePalette.h"
#include "Support/Appearance.h"
#include "Support/DateText.h"
#include "Syntax/ThemePalette.h"

#include <QtCore/QEvent>
#include <QtGui/QFontDatabase>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <memory>

namespace tavlon {

namespace {

// Picks the light or dark value by the widget's own palette. The result is a fixed colour that
// does not follow later palette changes, so a caller that stores it has to be made again.
QColor resolvedFor(const DynamicColor& color, const QWidget* widget)
{
    return color.resolved(appearanceFor(widget->palette()));
}

QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // QLabel's default format guesses whether a text is rich text; plain text shows it letter for
    // letter.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// A text of the banner that is cut with an ellipsis where its column is short of room (a narrow
// window, a large font), down to its first and last characters, and shows whole in its tooltip.
QLabel* shorteningLabel(const QString& text, const QFont& font, const QColor& color, Qt::TextElideMode mode, QWidget* parent)
{
    auto* label = new MiddleElidedLabel(text, parent);
    label->setElideMode(mode);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    const QFontMetrics metrics(font);
    // The shortest form the label may shrink to: a text of up to three characters stays whole, a
    // longer one keeps two characters, the ellipsis and the last one, so "feature/login" gives
    // "fe…n".
    const QString least = text.size() <= 3 ? text : text.left(2) + QChar(0x2026) + text.right(1);
    // The smaller of the two widths counts because the ellipsis can be wider than the letters it
    // replaces: "main" may be narrower than "ma…n". Without this minimum a tight layout could
    // squeeze the text below a readable rest.
    label->setMinimumWidth(std::min(metrics.horizontalAdvance(text), metrics.horizontalAdvance(least)) + 1);
    return label;
}

// A branch chip: its symbol and text in the chip's ink on a capsule of the chip's fill.
class BannerChip : public QWidget {
public:
    BannerChip(const MergeGitBanner::Chip& chip, QWidget* parent)
        : QWidget(parent)
        , chip_(chip)
    {
        setObjectName(QStringLiteral("tavlon.merge.gitBanner.chip"));
        setAccessibleName(chip.id());
        setToolTip(plainTextToolTip(chip.toolTip()));
        const bool head = chip.kind == MergeGitBanner::Chip::Kind::head;
        // The ink is fixed here and handed to the symbol and the text, while paintEvent resolves
        // the fill at each paint. Both read this widget's palette, which it inherits through its
        // parent.
        const QColor ink = resolvedFor(head ? MergePalette::headChipInk() : MergePalette::branchChipInk(), this);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(6, 1, 6, 1);
        layout->setSpacing(3);
        layout->addWidget(chromeSymbolLabel(
            head ? QStringLiteral("smallcircle.filled.circle") : QStringLiteral("arrow.triangle.branch"), ink, 10, this));
        auto* text = shorteningLabel(chip.text, chromeFont(10, QFont::Medium), ink, Qt::ElideMiddle, this);
        text->setObjectName(QStringLiteral("tavlon.merge.gitBanner.chipText"));
        layout->addWidget(text);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const bool head = chip_.kind == MergeGitBanner::Chip::Kind::head;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds = QRectF(rect());
        QPainterPath capsule;
        // A radius of half the height makes the ends full half circles: a chip 16 pixels high gets
        // a radius of 8.
        capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
        painter.fillPath(capsule, resolvedFor(head ? MergePalette::headChipFill() : MergePalette::branchChipFill(), this));
    }

private:
    // A copy, because the chip lists rebuild passes to makeSide are temporaries that are gone
    // before the first paint.
    MergeGitBanner::Chip chip_;
};

// The centre sentence: centred line by line, at most two lines, the second cut with an ellipsis
// when the sentence needs more; the branch names semibold. Drawn from plain text with format
// ranges, so nothing in a name is ever read as markup.
class BannerSentence : public QWidget {
public:
    BannerSentence(MergeGitBanner::Sentence sentence, const QColor& color, QWidget* parent)
        : QWidget(parent)
        , sentence_(std::move(sentence))
        , color_(color)
        , font_(chromeFont(11))
    {
        setObjectName(QStringLiteral("tavlon.merge.gitBanner.sentence"));
        setAccessibleName(sentence_.text);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // Without this flag the layout would not ask heightForWidth, and a sentence that wraps
        // would get the height of a single line.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    // The lines as drawn at a width.
    QStringList shownLines(int width) const
    {
        QStringList texts;
        for (const Line& line : lines(width))
            texts.append(line.text);
        return texts;
    }

    QSize sizeHint() const override
    {
        // The whole sentence is measured in the semibold face although only the names are drawn in
        // it, so the preferred width is enough for one line whatever share of the text the names
        // take.
        QFont bold = font_;
        bold.setWeight(QFont::DemiBold);
        return { QFontMetrics(bold).horizontalAdvance(sentence_.text) + 2, lineHeight() };
    }
    // With no minimum width the column can become as narrow as the window demands; lines then
    // wraps the text and cuts the second line.
    QSize minimumSizeHint() const override { return { 0, lineHeight() }; }
    bool hasHeightForWidth() const override { return true; }
    // Counts the same lines that paintEvent draws, so the reserved height fits them: one or two
    // line heights, and one even where lines returns nothing (an empty sentence or a width of 0).
    int heightForWidth(int width) const override { return int(std::max<size_t>(1, lines(width).size())) * lineHeight(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(color_);
        const std::vector<Line> shown = lines(width());
        // Centres the block of lines vertically: two lines of 14 pixels in a height of 44 start at
        // (44 - 28) / 2 = 8.
        qreal y = (height() - qreal(shown.size()) * lineHeight()) / 2;
        for (const Line& line : shown) {
            QTextLayout layout(line.text, font_);
            layout.setFormats(line.formats);
            layout.beginLayout();
            // No line width is set, so this one line takes the whole text and cannot wrap a second
            // time; the breaks were already chosen in lines.
            QTextLine single = layout.createLine();
            layout.endLayout();
            if (!single.isValid())
                continue;
            // The position is absolute within the widget, since the layout itself is drawn at the
            // origin below.
            single.setPosition(QPointF((width() - single.naturalTextWidth()) / 2, y));
            layout.draw(&painter, QPointF());
            y += lineHeight();
        }
    }

private:
    struct Line {
        QString text;
        QList<QTextLayout::FormatRange> formats;
    };

    int lineHeight() const { return QFontMetrics(font_).lineSpacing(); }

    // The semibold ranges that fall into [start, start + length), moved to start at 0.
    QList<QTextLayout::FormatRange> formatsWithin(qsizetype start, qsizetype length) const
    {
        QList<QTextLayout::FormatRange> formats;
        for (const auto& [from, count] : sentence_.emphasis) {
            // Clips the name to the line and then counts from the line's start. A name at 15 with
            // 7 characters, on a line from 10 with 8 characters, runs from 15 to min(22, 18) = 18
            // and becomes start 5, length 3; the rest of the name falls to the next line.
            const qsizetype begin = std::max(from, start);
            const qsizetype end = std::min(from + count, start + length);
            if (begin >= end)
                continue;
            QTextLayout::FormatRange range;
            range.start = int(begin - start);
            range.length = int(end - begin);
            range.format.setFontWeight(QFont::DemiBold);
            formats.append(range);
        }
        return formats;
    }

    // Breaks the sentence into at most two lines for a width. Both the height calculation and the
    // painting go through here, so a change to the wrapping reaches both.
    std::vector<Line> lines(int width) const
    {
        std::vector<Line> result;
        if (sentence_.text.isEmpty() || width <= 0)
            return result;
        QTextLayout layout(sentence_.text, font_);
        // Set before the lines are made so that the wrapping measures the names in their wider
        // semibold face, as they are drawn.
        layout.setFormats(formatsWithin(0, sentence_.text.size()));
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        std::vector<std::pair<int, int>> breaks;
        // Stops after three lines: the third is never shown and only tells that the sentence does
        // not fit in two.
        for (QTextLine line = layout.createLine(); line.isValid() && breaks.size() < 3; line = layout.createLine()) {
            line.setLineWidth(width);
            breaks.emplace_back(line.textStart(), line.textLength());
        }
        layout.endLayout();
        for (size_t index = 0; index < std::min<size_t>(breaks.size(), 2); ++index) {
            const auto [start, length] = breaks[index];
            QString text = sentence_.text.mid(start, length);
            if (index == 1 && breaks.size() > 2) {
                // More than two lines: the second holds the rest, cut at its end (measured in
                // the semibold face, so the cut never comes too late).
                QFont bold = font_;
                bold.setWeight(QFont::DemiBold);
                text = QFontMetrics(bold).elidedText(sentence_.text.mid(start), Qt::ElideRight, width);
                // The ellipsis stands in for cut text and is not a character of the sentence at
                // that place, so it is left out of the length that is matched against the names. A
                // rest that fits uncut keeps its full length.
                const qsizetype kept = text.endsWith(QChar(0x2026)) ? text.size() - 1 : text.size();
                result.push_back({ text, formatsWithin(start, kept) });
                continue;
            }
            // A wrapped line's length includes the space it was broken at. Dropping it keeps the
            // space out of the shown text and out of the format ranges.
            while (text.endsWith(QLatin1Char(' ')))
                text.chop(1);
            result.push_back({ text, formatsWithin(start, text.size()) });
        }
        return result;
    }

    MergeGitBanner::Sentence sentence_;
    QColor color_;
    QFont font_;
};

} // namespace

QString MergeGitBanner::Chip::id() const
{
    // The prefix keeps the two kinds apart even when their texts agree: a branch called HEAD gives
    // "branch-HEAD", the head chip "head-HEAD".
    return (kind == Kind::head ? QStringLiteral("head-") : QStringLiteral("branch-")) + text;
}

QString MergeGitBanner::Chip::toolTip() const
{
    return kind == Kind::head ? tr("Current HEAD") : tr("Branch %1").arg(text);
}

MergeGitBanner::MergeGitBanner(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("tavlon.merge.gitBanner"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setMinimumHeight(44);
}

void MergeGitBanner::setContext(const MergeGitContext& context)
{
    // An equal context keeps the widgets as they are. The first context always differs from the
    // empty state, so it always builds.
    if (context_ == context)
        return;
    context_ = context;
    rebuild();
}

void MergeGitBanner::setThemeGeneration(qint64 generation)
{
    if (themeGeneration_ == generation)
        return;
    // The labels hold colours resolved from the earlier theme, so they are made anew. Without a
    // context rebuild only repaints the background.
    themeGeneration_ = generation;
    rebuild();
}

QList<MergeGitBanner::Chip> MergeGitBanner::localChips(const MergeGitContext& context)
{
    // The branch, where there is one, comes before HEAD; without a current branch the HEAD chip
    // stands alone.
    QList<Chip> chips;
    if (context.currentBranch)
        chips.append({ *context.currentBranch, Chip::Kind::branch });
    chips.append({ QStringLiteral("HEAD"), Chip::Kind::head });
    return chips;
}

QList<MergeGitBanner::Chip> MergeGitBanner::incomingChips(const MergeGitContext& context)
{
    // Without a source branch that side shows no chip, and sentence speaks of "the incoming
    // changes" instead.
    if (!context.sourceBranch)
        return {};
    return { { *context.sourceBranch, Chip::Kind::branch } };
}

MergeGitBanner::Sentence MergeGitBanner::sentence(const MergeGitContext& context)
{
    Sentence sentence;
    QString& text = sentence.text;
    const auto branch = [&](const QString& name, const std::optional<QString>& hash) {
        text += QStringLiteral("branch ");
        // The range must be noted before the name is appended, while the text's size is still the
        // name's offset. After a verb of 7 letters, a space and "branch ", the name "topic" is
        // noted as { 15, 5 }. Text is only ever appended afterwards, so noted offsets stay right.
        sentence.emphasis.append({ text.size(), name.size() });
        text += name;
        if (hash)
            text += QStringLiteral(" (") + *hash + QLatin1Char(')');
    };
    // This assignment replaces the whole text, so it has to come before the first call of the
    // lambda, whose offsets count from the verb.
    text = MergeGitContext::progressVerb(context.operation) + QLatin1Char(' ');
    if (context.sourceBranch)
        branch(*context.sourceBranch, context.incoming.shortSHA);
    else
        text += QStringLiteral("the incoming changes");
    if (context.currentBranch) {
        text += QStringLiteral(" into ");
        branch(*context.currentBranch, context.head.shortSHA);
    }
    return sentence;
}

QString MergeGitBanner::dateText(const QDateTime& date, const QDateTime& now)
{
    // Both times are compared as local calendar days: a commit at 23:30 UTC, seen at UTC+2,
    // belongs to the next day at 01:30. A date of the same day shows its time alone, with seconds.
    const QDateTime local = date.toLocalTime();
    if (local.date() == now.toLocalTime().date())
        return local.toString(QStringLiteral("HH:mm:ss"));
    return mediumDateShortTimeText(local);
}

void MergeGitBanner::paintEvent(QPaintEvent*)
{
    // The active themes shade this background; it reaches under the whole strip.
    QPainter painter(this);
    painter.fillRect(rect(), resolvedFor(ThemePalette::shared().shadedBackground, this));
}

void MergeGitBanner::changeEvent(QEvent* event)
{
    // The base class handles the event first. The rebuild sets palettes on child widgets only, so
    // it does not bring another palette change to the banner itself.
    QWidget::changeEvent(event);
    // The desktop switched between light and dark: the chips and texts take the other values.
    if (event->type() == QEvent::PaletteChange && context_)
        rebuild();
}

void MergeGitBanner::rebuild()
{
    // Deleting the content takes its columns with it and removes it from the banner's layout. The
    // pointer is cleared at once because the function may return before new content exists, and
    // the next rebuild deletes it again.
    delete content_;
    content_ = nullptr;
    update();
    if (!context_)
        return;
    const MergeGitContext& context = *context_;
    content_ = new QWidget(this);
    auto* row = new QHBoxLayout(content_);
    row->setContentsMargins(16, 7, 16, 7);
    row->setSpacing(18);
    // Three columns share the width, each with its content centred.
    const auto column = [&](QWidget* content) {
        auto* holder = new QWidget(content_);
        auto* centred = new QHBoxLayout(holder);
        centred->setContentsMargins(0, 0, 0, 0);
        // Adding the content to the holder's layout moves it under the holder. The sides and the
        // centre are created as children of the banner, and this step is what makes them go when
        // content_ is deleted.
        centred->addWidget(content, 0, Qt::AlignCenter);
        // The equal stretch of 1 on each holder shares out the width, and the alignment keeps the
        // content at its preferred size inside it where there is room.
        row->addWidget(holder, 1);
    };
    column(makeSide(context.head, localChips(context), QStringLiteral("tavlon.merge.gitBanner.local")));
    column(makeCentre(context));
    column(makeSide(context.incoming, incomingChips(context), QStringLiteral("tavlon.merge.gitBanner.incoming")));
    layout()->addWidget(content_);
}

QWidget* MergeGitBanner::makeSide(const MergeGitContext::Commit& commit, const QList<Chip>& chips, const QString& name)
{
    const ThemePalette& theme = ThemePalette::shared();
    const QColor primary = resolvedFor(theme.primaryText, this);
    const QColor secondary = resolvedFor(theme.secondaryText, this);
    const QColor tertiary = resolvedFor(theme.tertiaryText, this);

    auto* side = new QWidget(this);
    side->setObjectName(name);
    auto* layout = new QHBoxLayout(side);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    // Who made the commit, and its subject on one line cut at its end.
    auto* words = new QVBoxLayout;
    words->setSpacing(1);
    // A commit without an author's name shows a dash, so the line above the subject is never
    // missing.
    auto* author = shorteningLabel(commit.authorName.value_or(QStringLiteral("\u2014")), chromeFont(11, QFont::DemiBold),
        primary, Qt::ElideRight, side);
    author->setObjectName(QStringLiteral("tavlon.merge.gitBanner.author"));
    author->setToolTip(plainTextToolTip(author->text()));
    words->addWidget(author);
    if (commit.subject) {
        // Made directly and not through shorteningLabel, so no minimum width is worked out from
        // the subject's text here.
        auto* subject = new MiddleElidedLabel(*commit.subject, side);
        subject->setTextFormat(Qt::PlainText);
        subject->setElideMode(Qt::ElideRight);
        subject->setFont(chromeFont(11));
        subject->setToolTip(plainTextToolTip(*commit.subject));
        QPalette palette = subject->palette();
        palette.setColor(QPalette::WindowText, tertiary);
        subject->setPalette(palette);
        subject->setObjectName(QStringLiteral("tavlon.merge.gitBanner.subject"));
        words->addWidget(subject);
    }
    // The stretch gives spare width to the author and subject, while the chips, hash and date
    // added below without one keep their natural width.
    layout->addLayout(words, 1);
    layout->addSpacing(6);

    // The chips with the short hash, and the commit's date under them, at their natural size.
    auto* facts = new QVBoxLayout;
    facts->setSpacing(2);
    auto* chipRow = new QHBoxLayout;
    chipRow->setSpacing(4);
    for (const Chip& chip : chips)
        chipRow->addWidget(new BannerChip(chip, side));
    // The hash, like the subject and the date, is optional; its label is simply not made when the
    // commit lacks it.
    if (commit.shortSHA) {
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPixelSize(10);
        auto* hash = shorteningLabel(*commit.shortSHA, mono, secondary, Qt::ElideRight, side);
        hash->setObjectName(QStringLiteral("tavlon.merge.gitBanner.hash"));
        chipRow->addWidget(hash);
    }
    facts->addLayout(chipRow);
    if (commit.authorDate) {
        auto* date = plainLabel(dateText(*commit.authorDate), chromeFont(10), tertiary, side);
        date->setObjectName(QStringLiteral("tavlon.merge.gitBanner.date"));
        facts->addWidget(date, 0, Qt::AlignRight);
    }
    layout->addLayout(facts);
    return side;
}

QWidget* MergeGitBanner::makeCentre(const MergeGitContext& context)
{
    const QColor titleColor = resolvedFor(MergePalette::pendingInk(), this);
    auto* centre = new QWidget(this);
    centre->setObjectName(QStringLiteral("tavlon.merge.gitBanner.centre"));
    auto* layout = new QVBoxLayout(centre);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(5);
    // The equal stretches on both ends of the row keep the symbol and the title together in the
    // middle.
    titleRow->addStretch(1);
    titleRow->addWidget(chromeSymbolLabel(QStringLiteral("exclamationmark.triangle.fill"), titleColor, 11, centre));
    auto* title = shorteningLabel(
        MergeGitContext::conflictTitle(context.operation), chromeFont(11, QFont::DemiBold), titleColor, Qt::ElideRight, centre);
    title->setObjectName(QStringLiteral("tavlon.merge.gitBanner.title"));
    titleRow->addWidget(title);
    titleRow->addStretch(1);
    layout->addLayout(titleRow);
    // The sentence is built once, here, and moved into the widget with its name ranges; later
    // resizing only wraps it again.
    layout->addWidget(new BannerSentence(sentence(context), resolvedFor(ThemePalette::shared().secondaryText, this), centre));
    return centre;
}

} // namespace tavlon
