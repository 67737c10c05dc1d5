/*
 * Lays out two checkboxes and a patterns editor and keeps them in step with the settings in both
 * directions. A user's change goes from the widget's signal straight into a setter of `settings_`;
 * a change signal of the settings goes back through `showStored()`, which refreshes the widgets.
 * Two members keep that circle from disturbing the editor: `shownPatterns_` marks text the editor
 * already stands for, and `fillingEditor_` marks a fill made by the code.
 */
#include "Preferences/FolderSettingsView.h"

#include <QtGui/QFontDatabase>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QPlainTextEdit>

#include "Settings/DiffSettings.h"

namespace tavlon {

namespace {

constexpr int patternsBoxHeight = 132;

} // namespace

// The text is a local static because a reference to it is returned: it is built at the first call
// and outlives the caller.
const QString& FolderSettingsView::placeholder()
{
    static const QString text = QStringLiteral("build/\ndist/\n*.o\n!keep-this.o");
    return text;
}

FolderSettingsView::FolderSettingsView(DiffSettings& settings, QWidget* parent)
    : SettingsForm(parent)
    , settings_(settings)
    , respectGitIgnore_(new QCheckBox(QStringLiteral("Respect .gitignore files")))
    , excludeNodeModules_(new QCheckBox(QStringLiteral("Exclude node_modules")))
    , patterns_(new QPlainTextEdit)
{
    setObjectName(QStringLiteral("tavlon.settings.folders"));
    respectGitIgnore_->setObjectName(QStringLiteral("tavlon.settings.folders.respectGitIgnore"));
    excludeNodeModules_->setObjectName(QStringLiteral("tavlon.settings.folders.excludeNodeModules"));
    patterns_->setObjectName(QStringLiteral("tavlon.settings.folders.patterns"));

    Section exclusions = addSection(QStringLiteral("Exclusions"));
    exclusions.rows->addRow(respectGitIgnore_);
    exclusions.rows->addRow(excludeNodeModules_);
    setFooter(exclusions,
        QStringLiteral("Tavlon reads .gitignore the way git does: per folder and layered, so a .gitignore deeper in "
                       "the tree governs its own subtree and overrides a shallower one, and each side's "
                       ".git/info/exclude is read at the top. Both folders are consulted, so anything either "
                       "checkout ignores is left out. Your global core.excludesFile is not read. Excluded folders "
                       "are never descended into, which is most of why a comparison of two large checkouts is "
                       "quick."));

    Section additional = addSection(QStringLiteral("Additional Patterns"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    patterns_->setFont(mono);
    patterns_->setFixedHeight(patternsBoxHeight);
    // One pattern takes one line, so a long one scrolls sideways; wrapped, it would look like two
    // patterns.
    patterns_->setLineWrapMode(QPlainTextEdit::NoWrap);
    patterns_->setTabChangesFocus(false);
    patterns_->document()->setDocumentMargin(4);
    // Shown by the editor exactly while its text is empty, in the faint placeholder colour.
    patterns_->setPlaceholderText(placeholder());
    addWideRow(additional, patterns_);
    setFooter(additional,
        QStringLiteral(".git, .hg, .svn and .DS_Store are always excluded and need no pattern. One pattern per line, "
                       "in .gitignore syntax: * matches within a name, ** across folders, a trailing / matches "
                       "folders only, a leading / anchors to the top of the comparison, a bare name matches at any "
                       "depth, and ! puts something back that an earlier line took out. These apply to every folder "
                       "comparison, whether or not git is involved."));

    // The first fill comes before the connections below, so ticking the boxes from the stored
    // values calls no setter.
    showStored();
    // `toggled` also fires when `showStored()` changes the box. The setter is then handed the
    // value just read from the settings, so nothing new is stored.
    connect(respectGitIgnore_, &QCheckBox::toggled, this, [this](bool on) { settings_.setRespectGitIgnore(on); });
    connect(excludeNodeModules_, &QCheckBox::toggled, this, [this](bool on) { settings_.setExcludeNodeModules(on); });
    // Every keystroke is stored as it is, so nothing waits for the editor to lose focus.
    connect(patterns_, &QPlainTextEdit::textChanged, this, [this] {
        if (fillingEditor_)
            return;
        // Remembered before the setter runs: if the setter announces the change at once,
        // `showStored()` finds the stored text equal to `shownPatterns_` and leaves the editor
        // alone. In the other order it would refill the editor in the middle of typing.
        shownPatterns_ = typedText();
        settings_.setFolderIgnorePatterns(shownPatterns_);
    });
    connect(&settings_, &DiffSettings::respectGitIgnoreChanged, this, [this] { showStored(); });
    connect(&settings_, &DiffSettings::excludeNodeModulesChanged, this, [this] { showStored(); });
    connect(&settings_, &DiffSettings::folderIgnorePatternsChanged, this, [this] { showStored(); });
}

// Runs at construction and after a change of one of the three settings, whichever it was. It may
// therefore run when the patterns did not change, which is why their part has a way out of its
// own.
void FolderSettingsView::showStored()
{
    respectGitIgnore_->setChecked(settings_.respectGitIgnore());
    excludeNodeModules_->setChecked(settings_.excludeNodeModules());
    // Only a change made elsewhere replaces the text; the editor's own edits keep their cursor.
    // Filling the editor writes nothing: the stored text stays as it is until the user edits it.
    const QString& stored = settings_.folderIgnorePatterns();
    // The comparison is with the remembered text, not with the editor's. A stored "a\r\nb" reads
    // back from the editor as "a\nb", so comparing those two would find a difference each time and
    // refill the editor for nothing.
    if (stored == shownPatterns_)
        return;
    shownPatterns_ = stored;
    // `textChanged` is emitted inside `setPlainText()`, so the flag has to surround that call.
    fillingEditor_ = true;
    patterns_->setPlainText(stored);
    fillingEditor_ = false;
}

QString FolderSettingsView::typedText() const
{
    // The raw text separates blocks with U+2029, so "build/" and "dist/" on two lines arrive as
    // "build/", U+2029, "dist/". The loop swaps one character for one line feed, so the length
    // stays the same.
    QString text = patterns_->document()->toRawText();
    for (QChar& c : text) {
        // Block and line separators, and the document's frame marks, are line breaks.
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator || c.unicode() == 0xfdd0
            || c.unicode() == 0xfdd1)
            c = u'\n';
    }
    return text;
}

} // namespace tavlon
