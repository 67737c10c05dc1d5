#pragma once

#include <QtCore/QObject>
#include <QtCore/QPoint>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <optional>

class QTextBrowser;
class QWidget;

namespace orb {

// Keeps the links of a text browser showing text from outside honest about where they lead:
// resting the pointer on a link shows its target as a tooltip, and a link whose text is itself an
// address other than its target (text "https://github.com/o/r/pull/7" leading to
// "https://evil.example/phish") opens only after a question that names the target, with Cancel as
// its default (Return and Escape cancel). Lives as the browser's child. Main thread.
class LinkGuard : public QObject {
public:
    explicit LinkGuard(QTextBrowser* browser);

    // Asks before the link the user just activated (clicked, or chosen with the keyboard) opens,
    // when its text names another address; true when it may open. Called by the browser's own
    // handler of anchorClicked, before it opens anything.
    bool mayOpen(const QUrl& target);

    // The address a link's text names when it is one other than the link's target; none when the
    // text is no address (words, a name) or names the target itself (an autolink, a scheme or
    // trailing slash left out).
    static std::optional<QString> otherAddressIn(const QString& linkText, const QUrl& target);
    // The target as the tooltip and the question show it: encoded, so that no look-alike letter
    // or hidden character passes for another.
    static QString shownTarget(const QUrl& target);

    // Asks whether to open `target` though the link reads `linkText`: a modal question on
    // `parent`, true for "Open Link".
    static bool askWithMessageBox(QWidget* parent, const QString& linkText, const QUrl& target);
    static inline const QString openButtonText = QStringLiteral("Open Link");

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The whole text of the link at a document position (a link split by formatting included).
    QString linkTextAt(int position) const;
    std::optional<int> positionAt(QPoint viewportPoint) const;

    QTextBrowser* browser_;
    // Where the last mouse release on the text fell: a click's link is the one there.
    std::optional<int> releasedAt_;
};

} // namespace orb
