/*
 * Builds the card for one commit in a single pass: the constructor stacks header, message,
 * optional file section and optional action row in one column, then hands the finished card to the
 * scroll area. Nothing is rebuilt later, so another commit needs another view. The file list is
 * read during construction and not kept, while the commit is copied because the hash chip needs it
 * on a later click. The action callbacks live on in the button connections.
 */
#include "History/CommitDetailView.h"

#include <QtCore/QLocale>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include "Chrome/ChromeWidgetParts.h"
#include "Chrome/MiddleElidedLabel.h"
#include "Chrome/CommitMonogram.h"
#include "Chrome/ReviewChrome.h"
#include "Git/GitPathBytes.h"
#include "Syntax/ThemePalette.h"

namespace tavlon {

namespace {

// The plain text format matters because QLabel otherwise guesses from the content: a subject such
// as "<b>fix</b>" would lose its tags and turn bold.
QLabel* plainLabel(const QString& text, int pixels, QFont::Weight weight, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(pixels);
    font.setWeight(weight);
    label->setFont(font);
    return label;
}

QString letterOf(GitChangeStatus status)
{
    return ReviewChrome::statusLetter(status);
}

} // namespace

// Zero takes the plural, "0 files".
QString CommitDetailView::fileCountText(qsizetype count)
{
    return count == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(count);
}

QString CommitDetailView::mergeText(qsizetype parents)
{
    return QStringLiteral("Merge commit \u2014 %1 parents").arg(parents);
}

// An absent file list and an empty one differ: without a list the section and its divider are left
// out, while an empty list still yields "0 files" or, for a merge, the merge note.
CommitDetailView::CommitDetailView(const GitCommit& commit, const std::optional<QList<GitNameStatusRecord>>& files,
    Actions actions, QWidget* parent)
    : QScrollArea(parent)
    , commit_(commit)
{
    setObjectName(QStringLiteral("tavlon.commit.detail"));
    setFrameShape(QFrame::NoFrame);
    // Lets the card follow the viewport's width, which is what makes the word-wrapped subject and
    // body wrap to it.
    setWidgetResizable(true);
    auto* card = new QWidget(this);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    // Resolved once here, so the labels coloured with it keep this colour for the life of the
    // view.
    const QColor secondary = ReviewChrome::resolved(ThemePalette::shared().secondaryText, this);

    // Header.
    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new CommitMonogram(commit, 28, card));
    auto* who = new QVBoxLayout;
    who->setSpacing(2);
    auto* author = plainLabel(commit.authorName, 13, QFont::DemiBold, card);
    author->setObjectName(QStringLiteral("tavlon.commit.author"));
    who->addWidget(author);
    // The commit's own time zone is dropped: the date and time shown are those of the reader's
    // clock, in the reader's locale.
    const QDateTime local = commit.authorDate.toLocalTime();
    auto* date = plainLabel(QLocale().toString(local.date(), QLocale::LongFormat) + QLatin1Char(' ')
            + QLocale().toString(local.time(), QLocale::ShortFormat),
        11, QFont::Normal, card);
    ReviewChrome::setTextColor(date, secondary);
    who->addWidget(date);
    header->addLayout(who);
    header->addStretch(1);
    auto* sha = new QToolButton(card);
    sha->setObjectName(QStringLiteral("tavlon.commit.sha"));
    sha->setText(commit.shortSHA);
    sha->setToolTip(QStringLiteral("Copy the full SHA"));
    sha->setAutoRaise(true);
    QFont shaFont = sha->font();
    shaFont.setFamily(QStringLiteral("monospace"));
    shaFont.setPixelSize(11);
    sha->setFont(shaFont);
    // The slot reads commit_ at click time, so it does not depend on the constructor's reference
    // parameter.
    connect(sha, &QToolButton::clicked, this, &CommitDetailView::copyFullSHA);
    header->addWidget(sha);
    column->addLayout(header);

    // Message.
    auto* subject = plainLabel(commit.subject, 14, QFont::DemiBold, card);
    subject->setObjectName(QStringLiteral("tavlon.commit.subject"));
    subject->setWordWrap(true);
    subject->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(subject);
    // An empty body gets no label, since even a blank one would add the column's 14 pixel spacing.
    if (!commit.body.isEmpty()) {
        auto* body = plainLabel(commit.body, 12, QFont::Normal, card);
        body->setObjectName(QStringLiteral("tavlon.commit.body"));
        body->setWordWrap(true);
        body->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // The body uses the normal window text colour at 85 percent, to sit between the subject
        // and the secondary texts.
        QColor ink = card->palette().color(QPalette::WindowText);
        ink.setAlphaF(0.85f);
        ReviewChrome::setTextColor(body, ink);
        column->addWidget(body);
    }

    // Files.
    if (files) {
        column->addWidget(ReviewChrome::divider(card));
        // The note replaces the list only for a merge with nothing listed. Two parents and no
        // files give "Merge commit — 2 parents"; a merge that does list files is shown like other
        // commits.
        if (commit.isMerge() && files->isEmpty()) {
            auto* merge = plainLabel(QStringLiteral("\u22D4 ") + mergeText(commit.parents.size()), 11, QFont::Normal, card);
            merge->setObjectName(QStringLiteral("tavlon.commit.mergeNote"));
            ReviewChrome::setTextColor(merge, secondary);
            column->addWidget(merge);
        } else {
            auto* list = new QVBoxLayout;
            list->setSpacing(5);
            auto* heading = plainLabel(fileCountText(files->size()), 11, QFont::DemiBold, card);
            heading->setObjectName(QStringLiteral("tavlon.commit.filesHeading"));
            ReviewChrome::setTextColor(heading, secondary);
            list->addWidget(heading);
            // The heading counts the whole list, but rows stop at listedFiles. With 15 files the
            // heading says "15 files", 12 rows follow and the last line says "and 3 more".
            for (qsizetype i = 0; i < std::min<qsizetype>(files->size(), listedFiles); ++i) {
                const GitNameStatusRecord& file = files->at(i);
                auto* row = new QWidget(card);
                row->setObjectName(QStringLiteral("tavlon.commit.file"));
                auto* line = new QHBoxLayout(row);
                line->setContentsMargins(0, 0, 0, 0);
                line->setSpacing(7);
                auto* letter = plainLabel(letterOf(file.status), 9, QFont::Bold, row);
                QFont mono = letter->font();
                mono.setFamily(QStringLiteral("monospace"));
                letter->setFont(mono);
                // A fixed width keeps the paths aligned in one column whatever the letter.
                letter->setFixedWidth(14);
                letter->setAlignment(Qt::AlignCenter);
                ReviewChrome::setTextColor(letter, secondary);
                line->addWidget(letter);
                auto* path = new MiddleElidedLabel(GitPathBytes::shown(file.path), row);
                // Cuts the start of a long path, so that the file name at its end stays visible.
                path->setElideMode(Qt::ElideLeft);
                path->setTextFormat(Qt::PlainText);
                QFont pathFont = path->font();
                pathFont.setPixelSize(11);
                path->setFont(pathFont);
                path->setToolTip(plainTextToolTip(path->text()));
                // The stretch factor gives the path the width left over by the letter.
                line->addWidget(path, 1);
                list->addWidget(row);
            }
            if (files->size() > listedFiles) {
                auto* more = plainLabel(QStringLiteral("and %1 more").arg(files->size() - listedFiles), 11, QFont::Normal, card);
                more->setObjectName(QStringLiteral("tavlon.commit.more"));
                ReviewChrome::setTextColor(more, secondary);
                list->addWidget(more);
            }
            column->addLayout(list);
        }
    }

    // Actions.
    if (actions.openChangeset || actions.compareWithPrevious || actions.showInA || actions.showInB) {
        column->addWidget(ReviewChrome::divider(card));
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        // Adds a button at the end of the row, so the order of the calls below is the order on
        // screen. The action is moved into the connection and lives as long as that does, whereas
        // the reference captures are used only during construction.
        const auto button = [&](const QString& title, const QString& name, std::function<void()> action) {
            auto* made = new QPushButton(title, card);
            if (!name.isEmpty())
                made->setObjectName(name);
            connect(made, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
            row->addWidget(made);
        };
        if (actions.openChangeset)
            button(QStringLiteral("Open Changeset"), QStringLiteral("tavlon.commit.openChangeset"), actions.openChangeset);
        if (actions.compareWithPrevious)
            button(QStringLiteral("Compare with Previous"), {}, actions.compareWithPrevious);
        // The stretch goes before "Show in" to push that group to the right edge. Without the
        // group it goes last, which keeps the other buttons at the left at their natural width.
        if (actions.showInA || actions.showInB) {
            row->addStretch(1);
            auto* showIn = plainLabel(QStringLiteral("Show in"), 11, QFont::Normal, card);
            ReviewChrome::setTextColor(showIn, secondary);
            row->addWidget(showIn);
            if (actions.showInA)
                button(QStringLiteral("A"), QStringLiteral("tavlon.commit.showInA"), actions.showInA);
            if (actions.showInB)
                button(QStringLiteral("B"), QStringLiteral("tavlon.commit.showInB"), actions.showInB);
        } else {
            row->addStretch(1);
        }
        column->addLayout(row);
    }
    // Takes up spare height, so a short card stays at the top instead of spreading its sections.
    column->addStretch(1);
    // Must come after the layout is filled in, as QScrollArea expects the widget to have its
    // layout by then. The scroll area owns the card from here on.
    setWidget(card);
}

// Takes the hash from the stored commit, because the chip's own text is only the short form.
void CommitDetailView::copyFullSHA() const
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(commit_.sha);
}

} // namespace tavlon
