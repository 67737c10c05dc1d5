/*
 * Starts scratch comparisons from given text or from the clipboard. Both paste functions end in
 * `start`, which has the files made first and hands the request to the store only when that
 * worked.
 */
#include "Windows/NewComparison.h"

#include <QtCore/QMimeData>
#include <QtCore/QStringList>

#include <QtGui/QClipboard>
#include <QtWidgets/QApplication>
#include <algorithm>

#include "Sessions/ScratchComparison.h"
#include "Sessions/SessionStore.h"
#include "Support/Log.h"

namespace tavlon::NewComparison {

bool start(SessionStore& store, const QString& left)
{
    const std::expected<ComparisonRequest, QString> request = ScratchComparison::make(left, QString());
    if (!request) {
        qCCritical(TAVLON_LOG("Scratch")).noquote()
            << QStringLiteral("Couldn't create a scratch comparison: %1").arg(request.error());
        QApplication::beep();
        return false;
    }
    // Reached only with a valid request, so a failure leaves the store untouched.
    store.openUnrecorded(*request, ScratchComparison::labels(), false, SideOrigins::userNamed());
    return true;
}

namespace {

// The clipboard's plain text. Copied files also read as text (their URLs), but they are not text
// to compare.
QString plainText(const QMimeData* clipboard)
{
    if (!clipboard)
        return {};
    const QStringList formats = clipboard->formats();
    const bool hasPlainText = std::any_of(formats.cbegin(), formats.cend(),
        [](const QString& format) { return format.startsWith(QLatin1String("text/plain")); });
    return hasPlainText ? clipboard->text() : QString();
}

} // namespace

bool pasteToCompare(SessionStore& store, const QMimeData* clipboard)
{
    const QString text = plainText(clipboard);
    if (text.isEmpty()) {
        QApplication::beep();
        return false;
    }
    return start(store, text);
}

bool pasteToCompare(SessionStore& store)
{
    // `mimeData()` may be null; `plainText` turns that into empty text.
    return pasteToCompare(store, QGuiApplication::clipboard()->mimeData());
}

} // namespace tavlon::NewComparison
