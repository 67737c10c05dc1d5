/*
 * Each call builds a fresh QKeySequence and no state is kept; undo takes the platform's standard
 * binding while the others are fixed combinations, and applyChange gives Alt+Right for a pane
 * other than left.
 */
#include "Chrome/CommandKeys.h"

namespace tavlon::CommandKeys {

QKeySequence save()
{
    return QKeySequence(Qt::CTRL | Qt::Key_S);
}

QKeySequence undo()
{
    return QKeySequence(QKeySequence::Undo);
}

QKeySequence swapSides()
{
    return QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_S);
}

QKeySequence applyChange(DiffPane toward)
{
    return QKeySequence(Qt::ALT | (toward == DiffPane::left ? Qt::Key_Left : Qt::Key_Right));
}

QKeySequence nextChange()
{
    return QKeySequence(Qt::CTRL | Qt::Key_Down);
}

QKeySequence previousChange()
{
    return QKeySequence(Qt::CTRL | Qt::Key_Up);
}

} // namespace tavlon::CommandKeys
