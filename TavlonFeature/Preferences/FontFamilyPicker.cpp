#include "Preferences/FontFamilyPicker.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontInfo>
#include <QtWidgets/QAbstractItemView>

#include "Settings/DiffSettings.h"

namespace tavlon {

namespace {

// The size in which each family's name is drawn in the list.
constexpr int itemPointSize = 13;

} // namespace

FontFamilyPicker::FontFamilyPicker(DiffSettings& settings, QWidget* parent)
    : QComboBox(parent)
    , settings_(settings)
{
    setObjectName(QStringLiteral("tavlon.settings.general.font"));
    setMaximumWidth(maximumWidth);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(16);
    QFont system = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    system.setPointSize(itemPointSize);
    // The family the system's fixed-pitch font resolves to ("monospace" names no face).
    addItem(QStringLiteral("System (%1)").arg(QFontInfo(system).family()));
    setItemData(0, system, Qt::FontRole);
    insertSeparator(1);
    // The family list is read once per picker: each family costs a font lookup.
    for (const QString& family : DiffSettings::fixedPitchFontFamilies()) {
        addItem(family, family);
        QFont face(family, itemPointSize);
        setItemData(count() - 1, QFontDatabase::hasFamily(family) ? face : system, Qt::FontRole);
    }
    syncSelection();
    connect(this, &QComboBox::highlighted, this, &FontFamilyPicker::previewItem);
    connect(this, &QComboBox::activated, this, [this] { chooseItem(); });
    connect(&settings_, &DiffSettings::fontFamilyChanged, this, [this] { syncSelection(); });
}

FontFamilyPicker::~FontFamilyPicker()
{
    if (previewing_) {
        settings_.setPreviewingFontFamily(false);
        settings_.setFontFamily(originalFamily_);
    }
}

std::optional<QString> FontFamilyPicker::familyAt(int index) const
{
    const QVariant family = itemData(index);
    if (!family.isValid())
        return std::nullopt;
    return family.toString();
}

void FontFamilyPicker::showPopup()
{
    originalFamily_ = settings_.fontFamily();
    committed_ = false;
    previewing_ = true;
    ++openings_;
    settings_.setPreviewingFontFamily(true);
    QComboBox::showPopup();
}

void FontFamilyPicker::hidePopup()
{
    QComboBox::hidePopup();
    // Qt hides the list before it announces the choice: decide one turn later, so that a choice
    // is never first undone (and the old family written) before it is stored.
    QTimer::singleShot(0, this, [this, opening = openings_] { endOpening(opening); });
}

void FontFamilyPicker::previewItem(int index)
{
    if (!previewing_ || index < 0
        || itemData(index, Qt::AccessibleDescriptionRole).toString() == QLatin1String("separator"))
        return;
    settings_.setFontFamily(familyAt(index));
}

void FontFamilyPicker::chooseItem()
{
    committed_ = true;
    previewing_ = false;
    settings_.setPreviewingFontFamily(false);
    settings_.setFontFamily(currentIndex() < 0 ? std::nullopt : familyAt(currentIndex()));
}

void FontFamilyPicker::endOpening(quint64 opening)
{
    // A newer opening of the list owns the preview now.
    if (opening != openings_ || view()->isVisible())
        return;
    if (!previewing_)
        return;
    previewing_ = false;
    settings_.setPreviewingFontFamily(false);
    if (!committed_)
        settings_.setFontFamily(originalFamily_);
    syncSelection();
}

void FontFamilyPicker::syncSelection()
{
    // While the list is open the selection stays where the user is.
    if (settings_.isPreviewingFontFamily())
        return;
    const std::optional<QString> resolved = settings_.resolvedFontFamily();
    int found = -1;
    for (int index = 0; index < count() && found < 0; ++index) {
        if (itemData(index, Qt::AccessibleDescriptionRole).toString() == QLatin1String("separator"))
            continue;
        if (familyAt(index) == resolved)
            found = index;
    }
    setCurrentIndex(found < 0 ? 0 : found);
}

} // namespace tavlon
