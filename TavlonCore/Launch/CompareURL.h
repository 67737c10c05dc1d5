#pragma once

#include <QtCore/QString>
#include <QtCore/QUrl>

namespace tavlon {

// The link that asks Tavlon to compare two local items: "tavlon://compare?a=<first>&b=<second>".
// Each path is made absolute against `workingDirectory` (the current folder when empty), loses a
// trailing "/" ("/" itself stays), and is percent-encoded but for "/", so "&", "=", "+", "#" and
// "%" in a name arrive as themselves. Used by the file-manager helper; QtCore only.
QUrl compareURL(const QString& first, const QString& second, const QString& workingDirectory = {});

} // namespace tavlon
