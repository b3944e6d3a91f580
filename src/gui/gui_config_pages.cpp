/*
 * Builds two settings pages, one for the cue editor and one for default directories, and writes
 * their controls back to the configuration. Each constructor reads the stored values into its
 * lists, and nothing is written until SavePermanently. Without a configuration the pages still
 * open, showing defaults or empty folders, and saving does nothing. The directories page edits
 * folders inside the tree through a delegate, whose open editor has to be finished before the rows
 * are read.
 */
#include "gui/gui_config_pages.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QStandardPaths>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include "application/ini_configuration.h"
#include "application/standard_actions.h"
#include "framework/enum_types.h"
#include "framework/translate.h"
#include "gui/config_page_controls.h"

namespace velora {

namespace {
// These names are used for both reading and writing; changing one leaves previously stored values
// unread.
const QString kCueEditor = QStringLiteral("CueEditor");
const QString kDefaultDirectories = QStringLiteral("DefaultDirectories");
}  // namespace

// The editor of a folder cell: a borderless panel over the cell with an edit holding the current
// text and a "..." button 24 pixels wide on its right, which opens the folder browser captioned
// with the row's key. Ending the edit writes the text into the row; cancelling discards it.
class TFolderEditLink : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // The view receives the whole panel as its editor, while the text lives in the child edit; the
  // methods below find it as the panel's only QLineEdit, so a second one would make that lookup
  // ambiguous.
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override {
    auto* panel = new QWidget(parent);
    panel->setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* edit = Named(new QLineEdit(panel), "edFolder");
    edit->setFrame(false);
    auto* button = Named(new QToolButton(panel), "btnFolder");
    button->setText(QStringLiteral("..."));
    button->setFixedWidth(24);
    layout->addWidget(edit);
    layout->addWidget(button);
    // The view gives focus to the panel; the proxy passes it on, so that typing reaches the edit
    // at once.
    panel->setFocusProxy(edit);
    const QString caption = index.sibling(index.row(), 0).data().toString();
    // Browsing starts at the folder in the edit, or at the desktop when it is empty. A cancelled
    // dialog returns an empty string and leaves the text alone. The choice goes into the edit
    // only; the row changes when the edit is committed.
    connect(button, &QToolButton::clicked, panel, [panel, edit, caption] {
      const QString start = edit->text().isEmpty()
                                ? QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)
                                : edit->text();
      const QString folder = QFileDialog::getExistingDirectory(panel, caption, start);
      if (!folder.isEmpty()) edit->setText(folder);
      edit->setFocus();
    });
    // Remembered for Finish(). The member is mutable because this method is const, and the
    // QPointer turns null when the view deletes the panel.
    fEditor = panel;
    return panel;
  }
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    editor->findChild<QLineEdit*>()->setText(index.data().toString());
  }
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
    model->setData(index, editor->findChild<QLineEdit*>()->text());
  }
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const override {
    editor->setGeometry(option.rect);
  }
  // Ends a running edit, keeping its text.
  void Finish() {
    if (!fEditor) return;
    QWidget* editor = fEditor;
    // Cleared before the signals go out, so a nested call finds no running edit. The commit must
    // precede the close: it makes the view call setModelData, which needs the panel's text. NoHint
    // keeps the view from opening another editor.
    fEditor = nullptr;
    emit commitData(editor);
    emit closeEditor(editor, QAbstractItemDelegate::NoHint);
  }

 private:
  mutable QPointer<QWidget> fEditor;
};

// --- cue editor -----------------------------------------------------------------------------------

VELORA_CONFIG_PAGE_CLASS(TCueEditorConfigPageForm)
QString TCueEditorConfigPageForm::GetPath() { return ConfigPagePath({"GUI", "Cue Editor"}); }

// Fills three tabs from the configuration: favourite markers, general options and waveform
// options. Each list has a counterpart in SavePermanently that has to use the same key, prefix and
// filter.
TCueEditorConfigPageForm::TCueEditorConfigPageForm(QWidget* owner, Ref<IInstanceData> instance, bool runtime)
    : TBaseConfigPageForm(owner, std::move(instance), runtime, ClassInfo()) {
  IConfiguration* config = Config();
  // The favourites are stored as one string. A missing configuration uses the same "-" as a
  // missing value, so both cases go through the same parsing.
  const auto favorites = TEnumSet<TSet<TCuePositionType>>::FromString(
      config ? config->ReadString(ccGUI, kCueEditor, QStringLiteral("FavoriteMarkers"), QStringLiteral("-"))
             : QStringLiteral("-"),
      TSet<TCuePositionType>());
  const TCueEditorOptions options =
      config ? TEnumSet<TCueEditorOptions>::FromConfig(*config, ccGUI, kCueEditor, TCueEditorOptions())
             : TCueEditorOptions();
  // Only the options in kCueEditorWaveformOptions belong to this page. Loading, filling the list
  // and reading it back all take this same filter, and the "Waveform" prefix must match the one
  // used for saving.
  const TWaveformOptions waveform =
      config ? TEnumSet<TWaveformOptions>::FromConfigFiltered(*config, ccGUI, kCueEditor, kDefaultCueEditorWaveformOptions,
                                                             QStringLiteral("Waveform"), {}, kCueEditorWaveformOptions)
             : kDefaultCueEditorWaveformOptions;

  auto* tabs = new QTabWidget(MainPanel());
  auto* favoritesSheet = new QWidget(tabs);
  auto* favoritesLayout = new QVBoxLayout(favoritesSheet);
  favoritesLayout->addWidget(
      NoteLabel(Tr("Favorite cue marker types are displayed on a separate page in the Cue Editor for easier access. "
                   "Deselect all to disable this feature."),
                favoritesSheet));
  clbFavoriteMarkers = EnumCheckList(favoritesSheet, "clbFavoriteMarkers", favorites);
  favoritesLayout->addWidget(clbFavoriteMarkers);
  tabs->addTab(favoritesSheet, Tr("Favorites"));
  clbOptions = EnumCheckList(tabs, "clbOptions", options);
  tabs->addTab(clbOptions, Tr("Options"));
  clbWaveformOptions = Named(new QListWidget(tabs), "clbWaveformOptions");
  TGUIEnumSet<TWaveformOption>::ToCheckListBoxFiltered(clbWaveformOptions, waveform, kCueEditorWaveformOptions);
  tabs->addTab(clbWaveformOptions, Tr("Waveform"));
  MainLayout()->addWidget(tabs);
}

// Reads the check marks directly from the lists, so the page keeps no separate copy of the sets.
void TCueEditorConfigPageForm::SavePermanently() {
  IConfiguration* config = Config();
  if (!config) return;
  config->WriteString(ccGUI, kCueEditor, QStringLiteral("FavoriteMarkers"),
                      TEnumSet<TSet<TCuePositionType>>::ToString(TGUIEnumSet<TCuePositionType>::FromCheckListBox(clbFavoriteMarkers)));
  TEnumSet<TCueEditorOptions>::ToConfig(*config, ccGUI, kCueEditor,
                                        TGUIEnumSet<TCueEditorOption>::FromCheckListBox(clbOptions));
  TEnumSet<TWaveformOptions>::ToConfigFiltered(
      *config, ccGUI, kCueEditor,
      TGUIEnumSet<TWaveformOption>::FromCheckListBoxFiltered(clbWaveformOptions, kCueEditorWaveformOptions),
      QStringLiteral("Waveform"), {}, kCueEditorWaveformOptions);
}

// --- default directories --------------------------------------------------------------------------

VELORA_CONFIG_PAGE_CLASS(TDefaultDirectoriesConfigPageForm)
QString TDefaultDirectoriesConfigPageForm::GetPath() {
  return ConfigPagePath({"Miscellaneous", "Default Directories"});
}

TDefaultDirectoriesConfigPageForm::TDefaultDirectoriesConfigPageForm(QWidget* owner, Ref<IInstanceData> instance,
                                                                     bool runtime)
    : TBaseConfigPageForm(owner, std::move(instance), runtime, ClassInfo()) {
  vstDirectories = Named(new QTreeWidget(MainPanel()), "vstDirectories");
  vstDirectories->setRootIsDecorated(false);
  vstDirectories->setHeaderLabels({Tr("Action"), Tr("Directory")});
  vstDirectories->header()->resizeSection(0, 200);
  // The view starts no edits by itself; the handler for a changed current row below opens them.
  vstDirectories->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Parented to the tree because setting a delegate does not transfer its ownership.
  fEditLink = new TFolderEditLink(vstDirectories);
  vstDirectories->setItemDelegateForColumn(1, fEditLink);
  IConfiguration* config = Config();
  // Row i stands for the enum value i, and saving relies on that again, so rows must not be
  // sorted, inserted or removed.
  for (int i = 0; i < TEnum<TDefaultDirectory>::Count(); ++i) {
    const QString key = TEnum<TDefaultDirectory>::ToKey(TDefaultDirectory(i));
    auto* row = new QTreeWidgetItem(
        QStringList{key, config ? config->ReadString(ccDefaultDirectories, kDefaultDirectories, key, {}) : QString()});
    // Tree items are not editable by default, and editItem() would open nothing without this flag.
    row->setFlags(row->flags() | Qt::ItemIsEditable);
    vstDirectories->addTopLevelItem(row);
  }
  MainLayout()->addWidget(vstDirectories);
  // Focusing a row starts editing its folder at once, once the focus change has settled.
  connect(vstDirectories, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    // The current item is null when the tree loses its last row.
    if (!item) return;
    const int row = vstDirectories->indexOfTopLevelItem(item);
    // Keeps the row number instead of the item and checks it again when the timer fires. Moving
    // quickly from row 2 to row 3 queues two calls; the first finds row 3 current and does
    // nothing, the second opens the editor. Using the page as context drops the call if the page
    // is destroyed first.
    QTimer::singleShot(0, this, [this, row] {
      QTreeWidgetItem* current = vstDirectories->currentItem();
      if (current && vstDirectories->indexOfTopLevelItem(current) == row) vstDirectories->editItem(current, 1);
    });
  });
}

void TDefaultDirectoriesConfigPageForm::SavePermanently() {
  // Must come first: text still in an open cell editor is not yet in its row and would be missing
  // from the values written below.
  fEditLink->Finish();
  IConfiguration* config = Config();
  if (!config) return;
  // Writes each row, changed or not, under the key of its enum value; a cleared folder is written
  // as an empty string.
  for (int i = 0; i < vstDirectories->topLevelItemCount(); ++i)
    config->WriteString(ccDefaultDirectories, kDefaultDirectories, TEnum<TDefaultDirectory>::ToKey(TDefaultDirectory(i)),
                        vstDirectories->topLevelItem(i)->text(1));
}

}  // namespace velora
