/*
 * Draws a round badge from a commit's hue and initials through one static paint routine, which the
 * widget's paintEvent shares with callers that have only a painter. The widget holds its own copy
 * of the commit, so the caller's object may go away.
 */
#include "Chrome/CommitMonogram.h"

#include "Chrome/ChromeWidgetParts.h"

#include <QtGui/QPainter>

namespace tavlon {

CommitMonogram::CommitMonogram(const GitCommit& commit, int size, QWidget* parent)
    : QWidget(parent)
    , commit_(commit)
    , size_(size)
{
    setFixedSize(size, size);
    setAccessibleName(commit.authorName);
    setToolTip(plainTextToolTip(commit.authorName));
}

QColor CommitMonogram::color(const GitCommit& commit)
{
    return QColor::fromHsvF(float(commit.avatarHue()), 0.45f, 0.62f);
}

void CommitMonogram::paint(QPainter& painter, const QRectF& rect, const GitCommit& commit, const QFont& base)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color(commit));
    painter.drawEllipse(rect);
    QFont font = base;
    // A 22 pixel badge gives 8.8, rounded to 9; the floor of 1 covers tiny rectangles, since
    // setPixelSize rejects zero.
    font.setPixelSize(std::max(1, qRound(rect.height() * 0.4)));
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(rect, Qt::AlignCenter, commit.initials());
    painter.restore();
}

void CommitMonogram::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, QRectF(rect()), commit_, font());
}

} // namespace tavlon
