#include "LinkGuard.h"

#include <QtCore/QRegularExpression>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QHelpEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTextBrowser>
#include <QtWidgets/QToolTip>

namespace orb {

namespace {

// The parts of an address that say where it leads, for comparing two: the scheme only where the
// text wrote one, no trailing slash.
QUrl comparable(const QUrl& url, bool keepScheme)
{
    QUrl kept = url.adjusted(QUrl::StripTrailingSlash | QUrl::NormalizePathSegments);
    if (kept.path() == QLatin1String("/"))
        kept.setPath(QString());
    if (!keepScheme)
        kept.setScheme(QString());
    return kept;
}

} // namespace

LinkGuard::LinkGuard(QTextBrowser* browser)
    : QObject(browser)
    , browser_(browser)
{
    browser_->viewport()->installEventFilter(this);
    browser_->installEventFilter(this);
}

QString LinkGuard::shownTarget(const QUrl& target)
{
    return target.toString(QUrl::FullyEncoded);
}

std::optional<QString> LinkGuard::otherAddressIn(const QString& linkText, const QUrl& target)
{
    const QString text = linkText.trimmed();
    if (text.isEmpty() || text.contains(QRegularExpression(QStringLiteral("\\s"))))
        return std::nullopt;
    // An address with its scheme ("https://…", "mailto:…"), one that begins with "www.", a bare
    // host with a dot and maybe a path ("evil.example/x"), or a mail address.
    static const QRegularExpression withScheme(
        QStringLiteral("^[a-z][a-z0-9+.-]*:(//)?\\S+$"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression bareHost(
        QStringLiteral("^(www\\.)?[\\w-]+(\\.[\\w-]+)+(:\\d+)?([/?#]\\S*)?$"), QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression mail(QStringLiteral("^[^@/:\\s]+@[\\w-]+(\\.[\\w-]+)+$"),
        QRegularExpression::UseUnicodePropertiesOption);
    if (mail.match(text).hasMatch()) {
        const bool same = target.scheme().compare(QLatin1String("mailto"), Qt::CaseInsensitive) == 0
            && target.path().compare(text, Qt::CaseInsensitive) == 0;
        return same ? std::nullopt : std::optional(text);
    }
    const bool hasScheme = withScheme.match(text).hasMatch();
    if (!hasScheme && !bareHost.match(text).hasMatch())
        return std::nullopt;
    const QUrl named = hasScheme ? QUrl(text, QUrl::TolerantMode) : QUrl::fromUserInput(text);
    if (!named.isValid())
        return text;
    if (comparable(named, hasScheme) == comparable(target, hasScheme))
        return std::nullopt;
    return text;
}

bool LinkGuard::askWithMessageBox(QWidget* parent, const QString& linkText, const QUrl& target)
{
    QMessageBox box(parent);
    box.setObjectName(QStringLiteral("orb.links.otherAddress"));
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(QObject::tr("Open Link"));
    box.setText(QObject::tr("This link leads somewhere other than it reads."));
    box.setInformativeText(QObject::tr("It reads \u201C%1\u201D but opens %2. Open it?").arg(linkText, shownTarget(target)));
    QPushButton* open = box.addButton(openButtonText, QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    // Return and Escape both answer Cancel: opening is chosen, never fallen into.
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == open;
}

bool LinkGuard::mayOpen(const QUrl& target)
{
    // A click's link lies where the button was released; a link chosen with the keyboard is the
    // browser's selection.
    QString text;
    if (releasedAt_)
        text = linkTextAt(*releasedAt_);
    else if (browser_->textCursor().hasSelection())
        text = browser_->textCursor().selectedText();
    releasedAt_.reset();
    const std::optional<QString> other = otherAddressIn(text, target);
    return !other || askWithMessageBox(browser_->window(), *other, target);
}

std::optional<int> LinkGuard::positionAt(QPoint viewportPoint) const
{
    const QPointF documentPoint
        = viewportPoint + QPointF(browser_->horizontalScrollBar()->value(), browser_->verticalScrollBar()->value());
    const int position = browser_->document()->documentLayout()->hitTest(documentPoint, Qt::ExactHit);
    return position >= 0 ? std::optional(position) : std::nullopt;
}

QString LinkGuard::linkTextAt(int position) const
{
    const QTextBlock block = browser_->document()->findBlock(position);
    if (!block.isValid())
        return {};
    // The fragments of the block in order; the link is the run of them with the href of the one
    // holding the position.
    struct Piece {
        QString text;
        QString href;
        bool holds;
    };
    QList<Piece> pieces;
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const QTextCharFormat format = fragment.charFormat();
        pieces.append({ fragment.text(), format.isAnchor() ? format.anchorHref() : QString(),
            fragment.contains(position) });
    }
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (!pieces[i].holds || pieces[i].href.isEmpty())
            continue;
        qsizetype first = i;
        while (first > 0 && pieces[first - 1].href == pieces[i].href)
            --first;
        QString text;
        for (qsizetype j = first; j < pieces.size() && pieces[j].href == pieces[i].href; ++j)
            text += pieces[j].text;
        return text;
    }
    return {};
}

bool LinkGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == browser_->viewport()) {
        switch (event->type()) {
        case QEvent::ToolTip: {
            // Where the link under the pointer leads, before it is clicked.
            auto* help = static_cast<QHelpEvent*>(event);
            const QString href = browser_->anchorAt(help->pos());
            if (href.isEmpty())
                return false;
            QToolTip::showText(help->globalPos(), shownTarget(QUrl(href)), browser_->viewport());
            return true;
        }
        case QEvent::MouseButtonPress:
            releasedAt_.reset();
            break;
        case QEvent::MouseButtonRelease:
            releasedAt_ = positionAt(static_cast<QMouseEvent*>(event)->position().toPoint());
            break;
        default:
            break;
        }
    } else if (watched == browser_ && event->type() == QEvent::KeyPress) {
        releasedAt_.reset();
    }
    return false;
}

} // namespace orb
