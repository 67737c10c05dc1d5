/*
 * Builds the settings form for general preferences and keeps its controls in step with the stored
 * settings. A user's change goes from the control straight into DiffSettings; the settings' change
 * signals then lead back to showStored or showTerminals, which set the controls from what is
 * stored with their change signals held back, so a refresh writes nothing. The terminal list has
 * its own refresh because it also depends on the installed applications, which are looked up when
 * the form is shown and after one is chosen by hand. The constructor must create every control
 * before the first refresh, since showStored touches nearly all of them without checking for null.
 */
#include "Preferences/GeneralSettingsView.h"

#include <algorithm>

#include <QtCore/QFileInfo>
#include <QtGui/QFontDatabase>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QToolButton>

#include "Preferences/SettingsWindow.h"
#include "Preferences/FontFamilyPicker.h"
#include "Preferences/LiveThemePicker.h"
#include "Reveal/DesktopApplications.h"
#include "Reveal/Workspace.h"
#include "Settings/DiffSettings.h"
#include "Syntax/SyntaxThemeStore.h"
#include "Chrome/OpenPanels.h"

namespace tavlon {

namespace {

// The numbers offered in the box for lines kept around changes. A stored number that is not here,
// such as 4, matches no entry: the box is then blank and the setting keeps its 4 until the user
// picks something.
constexpr int contextChoices[] = { 0, 1, 2, 3, 5, 8, 12 };

// The font size beside its slider: as wide as the widest size in the font it shows, so that the
// slider neither jumps as the size changes nor cuts the text with a larger font.
class FontSizeText : public QLabel {
public:
    // The fraction is dropped, so 12.5 reads "12 pt", in agreement with the slider, which is given
    // int(size) too. The width is measured on text from this same function, so a change of the
    // wording here carries over to the reserved space.
    static QString text(double size) { return QStringLiteral("%1 pt").arg(int(size)); }

    QSize sizeHint() const override { return widened(QLabel::sizeHint()); }
    QSize minimumSizeHint() const override { return widened(QLabel::minimumSizeHint()); }

private:
    // Both size hints pass through here, so a layout can neither prefer nor squeeze the label to
    // less than the reserved width. The font metrics are read on each call, which lets the width
    // follow a change of the label's font.
    QSize widened(QSize size) const
    {
        const int widest = fontMetrics().horizontalAdvance(text(DiffSettings::maximumFontSize));
        const QMargins margins = contentsMargins();
        // The label's own hint still wins when it is wider. Otherwise the text gets the contents
        // margins, QLabel's margin on both sides and 4 spare pixels: a text of 40 with contents
        // margins of 0 and a margin of 1 asks for 46.
        size.setWidth(std::max(size.width(), widest + margins.left() + margins.right() + 2 * margin() + 4));
        return size;
    }
};

// Each value is kept as the item's user data; select finds an entry by it and onChoice hands it
// back, so the order and wording of entries can change freely. Values must be of the type later
// given to select, which is why enums are converted to int on both sides. The box has no parent
// until the caller adds it to a layout row.
QComboBox* choiceBox(const QString& name, const QList<std::pair<QString, QVariant>>& entries)
{
    auto* box = new QComboBox;
    box->setObjectName(QStringLiteral("tavlon.settings.general.") + name);
    for (const auto& [label, value] : entries)
        box->addItem(label, value);
    return box;
}

// Shows the entry carrying `value`; a value no entry carries leaves the box without a
// selection (nothing is written until the user picks an entry).
void select(QComboBox* box, const QVariant& value)
{
    const QSignalBlocker quiet(box);
    // findData returns -1 when nothing matches, and setCurrentIndex(-1) clears the selection.
    box->setCurrentIndex(box->findData(value));
}

// Calls `write` with the chosen entry's value whenever the user picks one.
template <class Write> void onChoice(QComboBox* box, QObject* context, Write write)
{
    // QComboBox emits activated for a user's pick only, not for setCurrentIndex, so a refresh
    // cannot end up here. It is also emitted when the current entry is picked again, which writes
    // the same value once more. The lambda holds copies of `box` and `write`, and `context` ends
    // the connection when it is destroyed.
    QObject::connect(box, &QComboBox::activated, context, [box, write](int index) {
        if (index >= 0)
            write(box->itemData(index));
    });
}

} // namespace

// The item data that marks the "Other…" row. The leading control character keeps it apart from
// ordinary application identifiers, because terminalChosen stores any other value as the terminal.
const QString& otherTerminalTag()
{
    static const QString tag = QChar(0x0001) + QStringLiteral("tavlon.chooseOtherTerminal");
    return tag;
}

// Guarantees that the stored terminal has a row to select, even when it is not installed. With A
// and B installed, a stored B gives A, B, while a stored C gives A, B, C, with the name for C
// looked up through the workspace.
QList<TerminalApp> terminalChoices(
    const QList<TerminalApp>& installed, const QString& storedBundleID, const Workspace& workspace)
{
    QList<TerminalApp> choices = installed;
    const bool listed = std::any_of(
        installed.begin(), installed.end(), [&](const TerminalApp& app) { return app.bundleID == storedBundleID; });
    if (!listed)
        choices.append({ storedBundleID, TerminalApp::displayName(storedBundleID, workspace) });
    return choices;
}

// Returns the identifier of the chosen desktop entry, not its path, as that is what the setting
// holds. A cancelled panel, a file of another kind and an entry that cannot be used all give
// nullopt, which the caller takes as leaving the setting alone.
std::optional<QString> chooseTerminalApplication(PanelRunner& panels, const std::optional<QString>& startFolder)
{
    OpenPanel panel;
    panel.message = QStringLiteral("Choose a Terminal Application");
    panel.prompt = QStringLiteral("Choose");
    panel.canChooseFiles = true;
    panel.canChooseFolders = false;
    panel.allowsMultipleSelection = false;
    panel.startFolder = startFolder;
    panel.nameFilters = { QStringLiteral("Applications (*.desktop)") };
    const QStringList chosen = panels.runOpen(panel);
    if (chosen.isEmpty())
        return std::nullopt;
    const QFileInfo file(chosen.first());
    // The name filter only guides the panel, so the result is checked again. suffix() is the part
    // after the last dot, so "org.example.Term.desktop" passes; the comparison is case-sensitive
    // and "Term.DESKTOP" does not.
    if (!file.isFile() || file.suffix() != QLatin1String("desktop"))
        return std::nullopt;
    // Only an application entry names something a terminal launch can start.
    const std::optional<DesktopEntry> entry = DesktopApplications().entryAtPath(file.absoluteFilePath());
    if (!entry || entry->id.isEmpty())
        return std::nullopt;
    return entry->id;
}

GeneralSettingsView::GeneralSettingsView(PreferenceServices services, QWidget* parent)
    : SettingsForm(parent)
    , services_(std::move(services))
{
    setObjectName(QStringLiteral("tavlon.settings.general"));
    // `services` has been moved from, so the body uses the member `services_`. The lambdas below
    // capture this reference, which binds them to the settings object itself and not to the local
    // name, so they stay usable after the constructor returns.
    DiffSettings& settings = services_.settings;
    // Appearance in the first column, the comparison, merge and terminal sections beside it: one
    // column would need twice the height a screen gives the window.
    setOpensWhole(true);

    // Where comparisons open.
    Section opening = addSection({});
    openIn_ = choiceBox(
        QStringLiteral("openIn"), { { QStringLiteral("Tabs"), false }, { QStringLiteral("Windows"), true } });
    opening.rows->addRow(QStringLiteral("Open Comparisons In"), openIn_);
    opening.rows->addRow(captionLabel(QStringLiteral("An empty window or a new welcome tab is always reused.")));
    onChoice(
        openIn_, this, [&settings](const QVariant& value) { settings.setOpensComparisonsInWindows(value.toBool()); });

    // Appearance.
    Section looks = addSection(QStringLiteral("Appearance"));
    font_ = new FontFamilyPicker(settings);
    looks.rows->addRow(QStringLiteral("Font"), font_);

    auto* sizeRow = new QHBoxLayout;
    fontSize_ = new QSlider(Qt::Horizontal);
    fontSize_->setObjectName(QStringLiteral("tavlon.settings.general.fontSize"));
    fontSize_->setRange(int(DiffSettings::minimumFontSize), int(DiffSettings::maximumFontSize));
    fontSize_->setSingleStep(1);
    // QSlider's default page step is 10; with 1, a click beside the handle or a page key also
    // moves by a single point.
    fontSize_->setPageStep(1);
    fontSizeText_ = new FontSizeText;
    fontSizeText_->setObjectName(QStringLiteral("tavlon.settings.general.fontSizeText"));
    // A fixed width holds the label at its size hint, and the slider, with the stretch factor,
    // takes the rest of the row.
    fontSizeText_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    fontSizeText_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    sizeRow->addWidget(fontSize_, 1);
    sizeRow->addWidget(fontSizeText_);
    looks.rows->addRow(QStringLiteral("Font Size"), sizeRow);
    // Connected after setRange, because that call can move the slider from its initial 0 up to the
    // minimum and emit valueChanged, which would otherwise be stored as the user's font size.
    connect(fontSize_, &QSlider::valueChanged, this, [&settings](int size) { settings.setFontSize(size); });

    auto* appearanceRow = new QHBoxLayout;
    appearanceRow->setSpacing(0);
    appearance_ = new QButtonGroup(this);
    const QList<std::pair<QString, AppAppearance>> appearances { { QStringLiteral("System"), AppAppearance::system },
        { QStringLiteral("Light"), AppAppearance::light }, { QStringLiteral("Dark"), AppAppearance::dark } };
    for (const auto& [label, value] : appearances) {
        auto* segment = new QToolButton;
        segment->setText(label);
        segment->setCheckable(true);
        segment->setObjectName(QStringLiteral("tavlon.settings.general.appearance.") + label.toLower());
        // The enum value serves as the button id: idClicked turns it back into an AppAppearance,
        // and showStored finds the segment to check by it. The group is exclusive by default, so
        // checking one segment unchecks the others.
        appearance_->addButton(segment, int(value));
        appearanceRow->addWidget(segment);
    }
    appearanceRow->addStretch(1);
    looks.rows->addRow(QStringLiteral("Theme Appearance"), appearanceRow);
    // The setting first, then the themes, so that open comparisons take the new colours at once.
    connect(appearance_, &QButtonGroup::idClicked, this, [this](int id) {
        services_.settings.setAppearance(AppAppearance(id));
        services_.themes.applyActiveThemes();
    });

    dim_ = new QCheckBox(QStringLiteral("Dim Unchanged Lines"));
    dim_->setObjectName(QStringLiteral("tavlon.settings.general.dimUnchanged"));
    looks.rows->addRow(dim_);
    connect(dim_, &QCheckBox::toggled, this, [&settings](bool on) { settings.setDimUnchangedLines(on); });
    syntax_ = new QCheckBox(QStringLiteral("Syntax Highlighting"));
    syntax_->setObjectName(QStringLiteral("tavlon.settings.general.syntaxHighlighting"));
    looks.rows->addRow(syntax_);
    connect(syntax_, &QCheckBox::toggled, this, [&settings](bool on) { settings.setSyntaxHighlighting(on); });

    darkTheme_ = new LiveThemePicker(services_.themes, settings, SyntaxTheme::Appearance::dark);
    darkTheme_->setObjectName(QStringLiteral("tavlon.settings.general.themeDark"));
    looks.rows->addRow(QStringLiteral("Theme (Dark Appearance)"), darkTheme_);
    lightTheme_ = new LiveThemePicker(services_.themes, settings, SyntaxTheme::Appearance::light);
    lightTheme_->setObjectName(QStringLiteral("tavlon.settings.general.themeLight"));
    looks.rows->addRow(QStringLiteral("Theme (Light Appearance)"), lightTheme_);

    manage_ = new QPushButton(QStringLiteral("Manage…"));
    manage_->setObjectName(QStringLiteral("tavlon.settings.general.manageThemes"));
    auto* manageRow = new QHBoxLayout;
    manageRow->addWidget(manage_);
    manageRow->addStretch(1);
    looks.rows->addRow(QStringLiteral("Themes and Languages"), manageRow);
    connect(manage_, &QPushButton::clicked, this,
        [this] { services_.navigator.setSelection(SettingsNavigator::Tab::syntax); });

    // Enum values travel through the item data as int and are cast back in the write handler;
    // showStored makes the same conversion before it looks an entry up.
    wrap_ = choiceBox(QStringLiteral("wrap"),
        { { QStringLiteral("Prose files only"), int(WrapDefault::prose) },
            { QStringLiteral("Always"), int(WrapDefault::always) },
            { QStringLiteral("Never"), int(WrapDefault::never) } });
    looks.rows->addRow(QStringLiteral("Wrap Lines"), wrap_);
    onChoice(wrap_, this, [&settings](const QVariant& value) { settings.setWrapDefault(WrapDefault(value.toInt())); });
    QList<std::pair<QString, QVariant>> widths;
    for (const int width : DiffSettings::tabWidthChoices)
        widths.append({ QStringLiteral("%1 spaces").arg(width), width });
    tabWidth_ = choiceBox(QStringLiteral("tabWidth"), widths);
    looks.rows->addRow(QStringLiteral("Tab Width"), tabWidth_);
    onChoice(tabWidth_, this, [&settings](const QVariant& value) { settings.setTabWidth(value.toInt()); });
    setFooter(looks,
        QStringLiteral("Which of the two themes below is used: the one matching the system's light or dark setting, "
                       "or a fixed choice when you'd rather run a dark theme on a light desktop (or the reverse). "
                       "Menus and dialogs still follow the system. Syntax coloring is by language (skipped over "
                       "2 MB), using standard VS Code / shiki theme files; add your own themes and languages, or "
                       "install more from the gallery, on the Syntax tab. “Prose files only” wraps Markdown and "
                       "plain text; toggle wrap per comparison from its bottom bar. Tab width sets how far a tab "
                       "character advances, so tabbed and space-indented lines line up on the same grid; it "
                       "changes what you see, never what is written to a file."));

    // Comparison defaults.
    Section defaults = addSection(QStringLiteral("Comparison Defaults"), Column::trailing);
    whitespace_ = choiceBox(QStringLiteral("whitespace"),
        { { QStringLiteral("Exact"), int(DiffOptions::Whitespace::exact) },
            { QStringLiteral("Ignore Trailing"), int(DiffOptions::Whitespace::ignoreTrailing) },
            { QStringLiteral("Ignore All"), int(DiffOptions::Whitespace::ignoreAll) } });
    defaults.rows->addRow(QStringLiteral("Whitespace"), whitespace_);
    onChoice(whitespace_, this,
        [&settings](const QVariant& value) { settings.setWhitespace(DiffOptions::Whitespace(value.toInt())); });
    collapse_ = choiceBox(QStringLiteral("collapse"),
        { { QStringLiteral("On large files"), int(CollapseDefault::automatic) },
            { QStringLiteral("Always"), int(CollapseDefault::always) },
            { QStringLiteral("Never"), int(CollapseDefault::never) } });
    defaults.rows->addRow(QStringLiteral("Hide Unchanged Lines"), collapse_);
    onChoice(collapse_, this,
        [&settings](const QVariant& value) { settings.setCollapseUnchanged(CollapseDefault(value.toInt())); });
    QList<std::pair<QString, QVariant>> contexts;
    for (const int lines : contextChoices)
        contexts.append({ lines == 1 ? QStringLiteral("1 line") : QStringLiteral("%1 lines").arg(lines), lines });
    context_ = choiceBox(QStringLiteral("context"), contexts);
    defaults.rows->addRow(QStringLiteral("Lines Kept Around Changes"), context_);
    onChoice(context_, this, [&settings](const QVariant& value) { settings.setCollapseContext(value.toInt()); });
    setFooter(defaults,
        QStringLiteral("New comparisons start with this whitespace setting. Change it per comparison from its bottom "
                       "bar. Hiding unchanged lines folds the long runs both files agree on behind a row saying how "
                       "many are there — click one to open it, or use the count in the bottom bar to open them all. "
                       "“On large files” folds only where it earns itself: a file long enough that a real share of "
                       "it can go."));

    // Merge.
    Section merge = addSection(QStringLiteral("Merge"), Column::trailing);
    cleanup_ = new QCheckBox(QStringLiteral("Clean up merge leftovers (.orig, temp files) after finishing"));
    cleanup_->setObjectName(QStringLiteral("tavlon.settings.general.cleanupMerge"));
    merge.rows->addRow(cleanup_);
    connect(cleanup_, &QCheckBox::toggled, this, [&settings](bool on) { settings.setCleanupMergeLeftovers(on); });
    setFooter(merge,
        QStringLiteral("After a git merge finishes, remove the backup and temporary files git left beside the merged "
                       "file (style.css.orig, style_LOCAL_1234.css, and the like). Only touches files from a "
                       "git-launched merge, never your own."));

    // External applications.
    Section external = addSection(QStringLiteral("External Apps"), Column::trailing);
    // Not made with choiceBox, as its entries are not fixed: showTerminals clears and refills it
    // on each refresh.
    terminal_ = new QComboBox;
    terminal_->setObjectName(QStringLiteral("tavlon.settings.general.terminal"));
    // Sized as the font and theme pop-ups are, not by its longest entry: the stored terminal is
    // listed under its identifier when nothing names it, and an identifier edited into the
    // preferences by hand can be any length.
    terminal_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    terminal_->setMinimumContentsLength(16);
    terminal_->setMaximumWidth(FontFamilyPicker::maximumWidth);
    external.rows->addRow(QStringLiteral("Terminal Application"), terminal_);
    connect(terminal_, &QComboBox::activated, this, &GeneralSettingsView::terminalChosen);
    setFooter(external,
        QStringLiteral("Where “Open in Terminal” sends a folder. Every comparison's toolbar can show its files in the "
                       "file manager or open a terminal where they live."));

    // The first fill comes before the connections to the settings below. Finding the installed
    // terminals is left to showEvent, which fills the terminal box again.
    showStored();
    showTerminals();
    const auto restore = [this] { showStored(); };
    // These four can share a loop because a braced list in a range-for needs a single element
    // type, here one signal signature. Whichever setting changes, `restore` refreshes all the
    // controls showStored handles, including those enabled or disabled by another setting.
    for (auto changed : { &DiffSettings::opensComparisonsInWindowsChanged, &DiffSettings::dimUnchangedLinesChanged,
             &DiffSettings::syntaxHighlightingChanged, &DiffSettings::cleanupMergeLeftoversChanged })
        connect(&settings, changed, this, restore);
    connect(&settings, &DiffSettings::fontSizeChanged, this, restore);
    connect(&settings, &DiffSettings::appearanceChanged, this, restore);
    connect(&settings, &DiffSettings::wrapDefaultChanged, this, restore);
    connect(&settings, &DiffSettings::tabWidthChanged, this, restore);
    connect(&settings, &DiffSettings::whitespaceChanged, this, restore);
    connect(&settings, &DiffSettings::collapseUnchangedChanged, this, restore);
    connect(&settings, &DiffSettings::collapseContextChanged, this, restore);
    connect(&settings, &DiffSettings::terminalBundleIDChanged, this, [this] { showTerminals(); });
}

void GeneralSettingsView::showEvent(QShowEvent* event)
{
    SettingsForm::showEvent(event);
    services_.themes.reload();
    services_.themes.applyActiveThemes();
    // Looked up again on every show, so that a terminal installed or removed since the last time
    // is reflected; the box must be refilled after this assignment.
    installedTerminals_ = TerminalApp::installed(services_.workspace);
    showTerminals();
}

void GeneralSettingsView::showStored()
{
    const DiffSettings& settings = services_.settings;
    select(openIn_, settings.opensComparisonsInWindows());
    {
        // setValue emits valueChanged, which writes to the settings. Without the blocker a stored
        // size of 12.5 would be overwritten with 12, and a size outside the slider's range with
        // the nearest end of it.
        const QSignalBlocker quiet(fontSize_);
        fontSize_->setValue(int(settings.fontSize()));
    }
    fontSizeText_->setText(FontSizeText::text(settings.fontSize()));
    // setChecked does not emit idClicked, so no blocker is needed here. An appearance without a
    // segment leaves the checked one as it was.
    if (QAbstractButton* segment = appearance_->button(int(settings.appearance())))
        segment->setChecked(true);
    // setChecked emits toggled when the state changes, and that would write to the settings in the
    // middle of the refresh. There must be no return between this loop and the one that unblocks,
    // or the three boxes would stop reporting the user's clicks.
    for (QCheckBox* box : { dim_, syntax_, cleanup_ })
        box->blockSignals(true);
    dim_->setChecked(settings.dimUnchangedLines());
    syntax_->setChecked(settings.syntaxHighlighting());
    cleanup_->setChecked(settings.cleanupMergeLeftovers());
    for (QCheckBox* box : { dim_, syntax_, cleanup_ })
        box->blockSignals(false);
    darkTheme_->setEnabled(settings.syntaxHighlighting());
    lightTheme_->setEnabled(settings.syntaxHighlighting());
    select(wrap_, int(settings.wrapDefault()));
    select(tabWidth_, settings.tabWidth());
    select(whitespace_, int(settings.whitespace()));
    select(collapse_, int(settings.collapseUnchanged()));
    select(context_, settings.collapseContext());
    // The number matters for both "On large files" and "Always", so only "Never" disables it; the
    // stored number is kept and shown meanwhile.
    context_->setEnabled(settings.collapseUnchanged() != CollapseDefault::never);
}

// Rebuilds the list from the last lookup of installed terminals and the stored identifier.
// terminalChoices puts the stored one in the list, so findData below finds a row and the selection
// does not stay on "Other…".
void GeneralSettingsView::showTerminals()
{
    const QSignalBlocker quiet(terminal_);
    terminal_->clear();
    const QString stored = services_.settings.terminalBundleID();
    for (const TerminalApp& app : terminalChoices(installedTerminals_, stored, services_.workspace))
        terminal_->addItem(app.name, app.bundleID);
    terminal_->insertSeparator(terminal_->count());
    terminal_->addItem(QStringLiteral("Other…"), otherTerminalTag());
    terminal_->setCurrentIndex(terminal_->findData(stored));
}

void GeneralSettingsView::terminalChosen(int index)
{
    const QString value = terminal_->itemData(index).toString();
    // An ordinary pick needs no refill here, since the box already shows the chosen row.
    if (value != otherTerminalTag()) {
        services_.settings.setTerminalBundleID(value);
        return;
    }
    const std::optional<QString> chosen = chooseTerminalApplication(services_.panels, services_.applicationsFolder);
    if (chosen) {
        // A change signal from this call refills the box while the installed list is still the old
        // one; that works because terminalChoices adds the stored terminal when it is absent. The
        // lookup and the refill after it then show the chosen application among the installed ones
        // if it is found there.
        services_.settings.setTerminalBundleID(*chosen);
        installedTerminals_ = TerminalApp::installed(services_.workspace);
    }
    // "Other…" is never the selection: show the stored terminal again.
    showTerminals();
}

} // namespace tavlon
