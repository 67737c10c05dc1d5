#include "Panes/BlameCommitPopover.h"

#include <QtGui/QClipboard>
#include <QtGui/QFontDatabase>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace tavlon {

QPointer<BlameCommitPopover> BlameCommitPopover::current_;

namespace {

QLabel* wrappedLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

CommitCard::CommitCard(const GitCommit& commit, std::function<void()> onOpenChangeset, QWidget* parent)
    : QWidget(parent)
    , commit_(commit)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(6);

    QLabel* subject = wrappedLabel(commit.subject, this);
    QFont bold = subject->font();
    bold.setBold(true);
    subject->setFont(bold);
    layout->addWidget(subject);
    if (!commit.body.isEmpty())
        layout->addWidget(wrappedLabel(commit.body, this));

    const QString date = commit.authorDate.isValid()
        ? QLocale().toString(commit.authorDate.toLocalTime(), QLocale::LongFormat)
        : QString();
    QLabel* author = wrappedLabel(
        date.isEmpty() ? commit.authorName : commit.authorName + QStringLiteral(" \u00B7 ") + date, this);
    author->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(author);

    if (commit.isMerge())
        layout->addWidget(wrappedLabel(QStringLiteral("Merge commit \u2014 ") + QString::number(commit.parents.size())
                + QStringLiteral(" parents"),
            this));

    auto* shaRow = new QHBoxLayout;
    const QString shortSHA = commit.shortSHA.isEmpty() ? commit.sha.left(8) : commit.shortSHA;
    QLabel* sha = wrappedLabel(shortSHA, this);
    sha->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    shaRow->addWidget(sha);
    auto* copy = new QToolButton(this);
    copy->setText(QStringLiteral("Copy"));
    copy->setToolTip(QStringLiteral("Copy the full SHA"));
    const QString fullSHA = commit.sha;
    connect(copy, &QToolButton::clicked, this, [fullSHA] { QGuiApplication::clipboard()->setText(fullSHA); });
    shaRow->addWidget(copy);
    shaRow->addStretch();
    layout->addLayout(shaRow);

    if (onOpenChangeset) {
        openButton_ = new QPushButton(QStringLiteral("Open Changeset"), this);
        connect(openButton_, &QPushButton::clicked, this, [action = std::move(onOpenChangeset)] { action(); });
        layout->addWidget(openButton_, 0, Qt::AlignLeft);
    }
}

BlameCommitPopover::BlameCommitPopover(QWidget* gutter, QRect anchor)
    : QFrame(gutter, Qt::Popup)
    , anchor_(anchor)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
}

BlameCommitPopover* BlameCommitPopover::show(const BlameColumn::Run& run, double clickY, QWidget* gutter,
    double columnX, const std::function<void(const GitCommit&)>& onOpenCommit)
{
    if (!run.commit || !gutter)
        return nullptr;
    // One pixel high at the pixel row the pointer is in (its floor, as Qt maps a pointer to a
    // pixel), so its centre is that row for any line height, odd or even.
    const QRect anchor(int(std::round(columnX)), int(std::floor(clickY)), int(BlameColumn::width), 1);
    closeCurrent();

    auto* popover = new BlameCommitPopover(gutter, anchor);
    std::function<void()> open;
    if (onOpenCommit) {
        const GitCommit commit = *run.commit;
        open = [commit, onOpenCommit] { openBlameCommit(commit, onOpenCommit); };
    }
    popover->card_ = new CommitCard(*run.commit, std::move(open), popover);
    popover->card_->setFixedWidth(cardWidth);
    auto* layout = new QVBoxLayout(popover);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(popover->card_, 0, Qt::AlignHCenter);
    popover->adjustSize();

    // To the right of the column, its middle level with the click.
    const QPoint topLeft = gutter->mapToGlobal(QPoint(anchor.right() + 1, anchor.center().y() - popover->height() / 2));
    popover->move(topLeft);
    current_ = popover;
    popover->QWidget::show();
    return popover;
}

BlameCommitPopover* BlameCommitPopover::current()
{
    return current_.data();
}

void BlameCommitPopover::closeCurrent()
{
    if (BlameCommitPopover* shown = current_.data()) {
        current_.clear();
        shown->close();
    }
}

} // namespace tavlon
