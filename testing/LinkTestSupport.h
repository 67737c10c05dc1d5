#pragma once

// Links of a text browser used as a user does: the pointer resting on one, a click, and the
// question a link may ask before it opens, answered with a key or a button.

#include <QtCore/QDeadlineTimer>
#include <QtCore/QTimer>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QTextBrowser>
#include <QtWidgets/QToolTip>

#include <functional>
#include <optional>

namespace tavlon::testing {

// The middle of the first place the browser shows `text`, in its viewport; none when not shown.
inline std::optional<QPoint> pointOnText(const QTextBrowser& browser, const QString& text)
{
    const QTextCursor found = browser.document()->find(text);
    if (found.isNull())
        return std::nullopt;
    QTextCursor middle(browser.document());
    middle.setPosition((found.selectionStart() + found.selectionEnd()) / 2);
    const QRect caret = browser.cursorRect(middle);
    return caret.center();
}

// The tooltip shown where the pointer rests at `point` of the viewport; empty when none shows.
inline QString tooltipAt(QTextBrowser& browser, QPoint point)
{
    // A tooltip hidden goes a moment later: the one shown before must be gone first.
    QToolTip::hideText();
    QDeadlineTimer deadline(3000);
    while (QToolTip::isVisible() && !deadline.hasExpired())
        QTest::qWait(10);
    QHelpEvent help(QEvent::ToolTip, point, browser.viewport()->mapToGlobal(point));
    QApplication::sendEvent(browser.viewport(), &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

// What `activate` (a click at `point` for clickAndAnswer) asked before anything opened (a message
// box's text and informative text), answered with `button` (a button's text) or, when that is
// empty, the Return key; none when it asked nothing.
struct AskedQuestion {
    QString text;
    QString informativeText;
};
inline std::optional<AskedQuestion> answerWhatItAsks(const std::function<void()>& activate, const QString& button = {})
{
    std::optional<AskedQuestion> asked;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        poll.stop();
        asked = AskedQuestion { box->text(), box->informativeText() };
        if (button.isEmpty()) {
            QTest::keyClick(box, Qt::Key_Return);
            return;
        }
        for (QAbstractButton* candidate : box->buttons())
            if (candidate->text() == button)
                candidate->click();
    });
    poll.start();
    activate();
    QApplication::processEvents();
    poll.stop();
    return asked;
}
inline std::optional<AskedQuestion> clickAndAnswer(QTextBrowser& browser, QPoint point, const QString& button = {})
{
    return answerWhatItAsks([&] { QTest::mouseClick(browser.viewport(), Qt::LeftButton, {}, point); }, button);
}

} // namespace tavlon::testing
