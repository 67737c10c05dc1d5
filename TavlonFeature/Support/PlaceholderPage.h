#pragma once

class QIcon;
class QLabel;
class QString;
class QWidget;

namespace tavlon {

// A page that stands in for content: centred, an optional 44-pixel icon, an optional title a quarter
// larger and semibold, and the detail below in placeholder ink, wrapped. The detail label is named
// "<name>.detail" and handed back through detailLabel when asked for, so its text can change later.
QWidget* makePlaceholderPage(QWidget* parent, const QString& name, const QIcon& icon, const QString& title,
    const QString& detail, QLabel** detailLabel = nullptr);

} // namespace tavlon
