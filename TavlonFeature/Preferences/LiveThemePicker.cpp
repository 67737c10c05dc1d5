/*
 * Previews a theme while the pointer or keyboard moves through the open list, and stores one when
 * an entry is chosen. Opening clears the committed flag, highlighting sends a preview to the
 * store, and choosing sets the flag. After closing, endOpening reads the flag to decide whether
 * the preview must be undone, then refills the list with what changed in the meantime.
 */
#include "Preferences/LiveThemePicker.h"

#include <QtCore/QTimer>
#include <QtWidgets/QAbstractItemView>

#include "Settings/DiffSettings.h"
#include "Syntax/SyntaxThemeStore.h"

namespace tavlon {

LiveThemePicker::LiveThemePicker(
    SyntaxThemeStore& store, DiffSettings& settings, SyntaxTheme::Appearance appearance, QWidget* parent)
    : QComboBox(parent)
    , store_(store)
    , settings_(settings)
    , appearance_(appearance)
{
    setMaximumWidth(maximumWidth);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(16);
    rebuildMenu();
    connect(this, &QComboBox::highlighted, this, &LiveThemePicker::previewItem);
    // Qt sends activated even when the current entry is chosen again, so picking the stored theme
    // counts as a choice too.
    connect(this, &QComboBox::activated, this, [this] { chooseItem(); });
    connect(&store_, &SyntaxThemeStore::choicesChanged, this, [this] { rebuildMenu(); });
    connect(&store_, &SyntaxThemeStore::generationChanged, this, [this] { rebuildMenu(); });
    const auto stored = appearance_ == SyntaxTheme::Appearance::dark ? &DiffSettings::themeDarkIDChanged
                                                                     : &DiffSettings::themeLightIDChanged;
    connect(&settings_, stored, this, [this] {
        if (!isMenuOpen_)
            syncSelection();
    });
}

LiveThemePicker::~LiveThemePicker()
{
    // The delayed endOpening is tied to this object and can't run any more, so an open preview has
    // to end here.
    if (isMenuOpen_ && !committed_)
        store_.endPreview();
}

QString LiveThemePicker::storedID() const
{
    return appearance_ == SyntaxTheme::Appearance::dark ? settings_.themeDarkID() : settings_.themeLightID();
}

void LiveThemePicker::rebuildMenu()
{
    // The open list stays as it is under the pointer.
    if (isMenuOpen_)
        return;
    // Clearing and refilling move the current index; blocked signals keep that from looking like a
    // change of selection to listeners.
    const QSignalBlocker quiet(this);
    clear();
    for (const ThemeChoice& choice : store_.choices(appearance_))
        addItem(choice.name, choice.id);
    syncSelection();
}

void LiveThemePicker::syncSelection()
{
    // A stored theme that no entry carries leaves the pop-up without a selection; nothing is written.
    const QSignalBlocker quiet(this);
    setCurrentIndex(findData(storedID()));
}

void LiveThemePicker::showPopup()
{
    isMenuOpen_ = true;
    committed_ = false;
    ++openings_;
    QComboBox::showPopup();
}

void LiveThemePicker::hidePopup()
{
    QComboBox::hidePopup();
    // Qt hides the list before it announces the choice: decide one turn later, so that a choice
    // is not first undone.
    QTimer::singleShot(0, this, [this, opening = openings_] { endOpening(opening); });
}

void LiveThemePicker::previewItem(int index)
{
    if (!isMenuOpen_ || index < 0)
        return;
    const QString id = itemData(index).toString();
    if (appearance_ == SyntaxTheme::Appearance::dark)
        store_.setPreviewDarkID(id);
    else
        store_.setPreviewLightID(id);
    store_.applyActiveThemes();
}

void LiveThemePicker::chooseItem()
{
    if (currentIndex() < 0)
        return;
    committed_ = true;
    const QString id = itemData(currentIndex()).toString();
    if (appearance_ == SyntaxTheme::Appearance::dark)
        store_.selectDarkTheme(id);
    else
        store_.selectLightTheme(id);
}

void LiveThemePicker::endOpening(quint64 opening)
{
    // Ignores a late call for an earlier opening: if the list closes as opening 1 and reopens at
    // once, the counter is 2 and the call with 1 returns, leaving the new preview alone. A second
    // hidePopup for the same opening finds the flag already cleared.
    if (opening != openings_ || !isMenuOpen_ || view()->isVisible())
        return;
    isMenuOpen_ = false;
    if (!committed_)
        store_.endPreview();
    rebuildMenu();
}

} // namespace tavlon
