#pragma once

#include <QtGui/QTextDocument>

// What a tooltip shows of its text: Qt takes text that looks like markup as rich text, so a tooltip
// shows outside text as written only when it was made for it.
inline QString shownToolTip(const QString& tip)
{
    QTextDocument document;
    if (Qt::mightBeRichText(tip))
        document.setHtml(tip);
    else
        document.setPlainText(tip);
    return document.toPlainText();
}
