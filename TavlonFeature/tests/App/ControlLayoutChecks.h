#pragma once

// What a user sees of a window's controls (buttons, labels, fields, pop-ups, sliders): each one
// wholly on show, or on a page it can scroll to; none lying over another; and none showing its
// text cut off short, unless the control shortens the text itself and says so with an ellipsis.

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QAbstractSlider>
#include <QtWidgets/QAbstractSpinBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QWidget>

#include <vector>

#include "Chrome/MiddleElidedLabel.h"

namespace tavlon::testing {

namespace controlLayout {

inline QString describe(const QWidget* widget)
{
    QString text;
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        text = label->text();
    else if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        text = button->text();
    const QString name = widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                                         : widget->objectName();
    return text.isEmpty() ? name : QStringLiteral("%1 \"%2\"").arg(name, text.left(60));
}

inline QString describe(const QRect& rect)
{
    return QStringLiteral("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

// The page of a scroll area: what lies on it is reached by scrolling.
inline bool isScrollingPage(const QWidget* widget)
{
    const QWidget* viewport = widget->parentWidget();
    const auto* area = viewport ? qobject_cast<const QScrollArea*>(viewport->parentWidget()) : nullptr;
    return area && area->widget() == widget;
}

// Parts of Qt's own controls (a scroll bar's, a tab bar's scroll buttons, a list's editors) and the
// controls inside other controls are the outer control's affair.
inline bool isInsideAControl(const QWidget* widget, const QWidget* root)
{
    for (const QWidget* up = widget->parentWidget(); up && up != root; up = up->parentWidget()) {
        if (qobject_cast<const QAbstractItemView*>(up) || qobject_cast<const QComboBox*>(up)
            || qobject_cast<const QTabBar*>(up) || qobject_cast<const QAbstractSpinBox*>(up)
            || qobject_cast<const QAbstractButton*>(up) || qobject_cast<const QScrollBar*>(up))
            return true;
    }
    return false;
}

inline bool isControl(const QWidget* widget)
{
    if (qobject_cast<const QScrollBar*>(widget))
        return false;
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        return !label->text().isEmpty() || !label->pixmap().isNull();
    return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QComboBox*>(widget)
        || qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QAbstractSlider*>(widget)
        || qobject_cast<const QAbstractSpinBox*>(widget) || qobject_cast<const QTabBar*>(widget);
}

// Where `widget` shows in `root`, cut to what its ancestors show of it (up to the page it scrolls
// on, which is shown by scrolling); `whole` tells whether none of it is cut off.
struct Placement {
    QRect shown;
    bool whole = true;
    const QWidget* page = nullptr;
};

inline Placement placement(const QWidget* widget, const QWidget* root)
{
    Placement result;
    QRect rect(QPoint(0, 0), widget->size());
    QRect shown = rect;
    const QWidget* at = widget;
    while (at != root && at->parentWidget()) {
        rect.translate(at->pos());
        shown.translate(at->pos());
        const QWidget* parent = at->parentWidget();
        const QRect bounds = parent->rect();
        if (!result.page && !bounds.contains(rect))
            result.whole = false;
        shown &= bounds;
        if (isScrollingPage(parent) && !result.page)
            result.page = parent;
        at = parent;
    }
    result.shown = shown;
    return result;
}

// Whether the control shows its whole text (or says with "…" that it does not).
inline bool showsItsWholeText(const QWidget* widget)
{
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        if (dynamic_cast<const MiddleElidedLabel*>(label))
            return true;
        if (label->wordWrap())
            return label->height() >= label->heightForWidth(label->width());
        // The label's own measure of its text (a label that picks a text to fit measures
        // something else).
        return label->width() >= label->QLabel::sizeHint().width();
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        // What the button draws: its icon, and its text unless a tool button shows the icon alone.
        const auto* tool = qobject_cast<const QToolButton*>(button);
        const bool showsIcon = !button->icon().isNull() && !(tool && tool->toolButtonStyle() == Qt::ToolButtonTextOnly);
        const bool showsText = !button->text().isEmpty()
            && !(tool && !button->icon().isNull() && tool->toolButtonStyle() == Qt::ToolButtonIconOnly);
        const int iconWidth = showsIcon ? button->iconSize().width() : 0;
        const int textWidth = showsText ? button->fontMetrics().horizontalAdvance(button->text()) : 0;
        return button->width() >= iconWidth + textWidth + (showsIcon && showsText ? 4 : 0);
    }
    return true;
}

} // namespace controlLayout

// Every fault of that kind in `root`, one line each.
inline QStringList controlLayoutProblems(const QWidget* root)
{
    using namespace controlLayout;
    struct Shown {
        const QWidget* control;
        Placement placed;
    };
    std::vector<Shown> controls;
    QStringList problems;
    for (const QWidget* widget : root->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(root) || !isControl(widget) || isInsideAControl(widget, root))
            continue;
        const Placement placed = placement(widget, root);
        controls.push_back({ widget, placed });
        if (!placed.whole)
            problems.append(QStringLiteral("%1 is cut off: %2 shown of %3x%4")
                                .arg(describe(widget), describe(placed.shown))
                                .arg(widget->width())
                                .arg(widget->height()));
        else if (!showsItsWholeText(widget))
            problems.append(QStringLiteral("%1 shows part of its text: %2x%3")
                                .arg(describe(widget))
                                .arg(widget->width())
                                .arg(widget->height()));
    }
    for (size_t i = 0; i < controls.size(); ++i) {
        for (size_t j = i + 1; j < controls.size(); ++j) {
            const QWidget* a = controls[i].control;
            const QWidget* b = controls[j].control;
            if (a->isAncestorOf(b) || b->isAncestorOf(a))
                continue;
            const QRect both = controls[i].placed.shown & controls[j].placed.shown;
            if (!both.isEmpty())
                problems.append(QStringLiteral("%1 at %2 lies over %3 at %4")
                                    .arg(describe(a), describe(controls[i].placed.shown), describe(b),
                                        describe(controls[j].placed.shown)));
        }
    }
    return problems;
}

} // namespace tavlon::testing
