/*
 * Shows a three-way playlist merge as a table and lets the user settle its item conflicts. The
 * merger holds the state: table row n is its diff item n, and edits and the menu write resolutions
 * into it. After each such change the action cells are redrawn from the merger and TryMerge runs
 * again, which decides between the result view and the "cannot merge" label and enables "Save".
 * While the code itself writes cells, fFilling keeps the tree's change signal from being taken for
 * a user's edit.
 */
#include "musicdb_ui/merge_playlists_form.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "application/factory.h"
#include "application/instance_data.h"
#include "editors/tools/text_playlist_view.h"
#include "framework/strings.h"
#include "application/text_format.h"
#include "framework/time_values.h"
#include "framework/translate.h"
#include "gui/combo_edit_link.h"
#include "model/item_metadata.h"
#include "model/playlist.h"
#include "model/playlist_item.h"

namespace velora {

namespace {

// Images 0 to 3 have the numbers of the diff states, so a state can be passed to RowImage as it
// is. The two conflict images follow on from there.
constexpr int kLocalColumn = 0, kRemoteColumn = 1, kActionColumn = 2;
// Images beyond the four states: a conflict without and with a resolution.
constexpr int kImageUnresolved = 4, kImageResolved = 5;

// The row images, drawn here: a plain mark per state in its state's colour, a question mark for
// an open conflict and a tick for a resolved one.
QIcon RowImage(int index) {
  // State 0 has an empty image of the same size, so that every row's text starts at one place.
  static QIcon images[6];
  // Each image is drawn on first use, since a pixmap needs the running GUI application, and then
  // kept for all windows. The index is not checked and must be 0 to 5. The blank image is not null
  // either, so it too is drawn only once.
  if (!images[index].isNull()) return images[index];
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(QColor(60, 60, 60), 4);
  painter.setPen(pen);
  switch (index) {
    case 1:  // added
      painter.setPen(QPen(QColor(20, 140, 60), 5));
      painter.drawLine(16, 5, 16, 27);
      painter.drawLine(5, 16, 27, 16);
      break;
    case 2:  // removed
      painter.setPen(QPen(QColor(190, 40, 40), 5));
      painter.drawLine(5, 16, 27, 16);
      break;
    case 3:  // changed
      painter.setPen(Qt::NoPen);
      painter.setBrush(QColor(200, 160, 0));
      painter.drawEllipse(QRectF(8, 8, 16, 16));
      break;
    case kImageUnresolved: {
      painter.setPen(QPen(QColor(200, 30, 30), 3));
      QFont font = painter.font();
      // A pixel size keeps the mark within the 32 pixel image whatever the screen's resolution.
      font.setPixelSize(26);
      font.setBold(true);
      painter.setFont(font);
      painter.drawText(QRect(0, 0, 32, 32), Qt::AlignCenter, QStringLiteral("?"));
      break;
    }
    case kImageResolved:
      painter.setPen(QPen(QColor(20, 140, 60), 5));
      painter.drawPolyline(QPolygonF({QPointF(6, 17), QPointF(13, 25), QPointF(27, 7)}));
      break;
    default: break;
  }
  // The painter has to let go of the pixmap before the icon takes a copy of it.
  painter.end();
  images[index] = QIcon(pixmap);
  return images[index];
}

// The line-up: only the "Action" cell of a row with an item conflict can be edited, and the two
// change columns share the room the action column leaves.
class TMergeTreeWidget : public QTreeWidget {
public:
  using QTreeWidget::QTreeWidget;
  // Set right after construction. As long as it is null, no cell can be edited.
  TPlaylistMerger* Merger = nullptr;

protected:
  // The editable flag of a tree item covers its whole row, so the column has to be checked here,
  // or a double click could open an editor on the change texts. The row number serves as the diff
  // item index, which holds only while the table is neither sorted nor filtered.
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override {
    if (index.column() != kActionColumn || !Merger || index.row() >= Merger->GetDiffItemCount() ||
        !Merger->GetDiffItem(index.row()).Conflict[icItem])
      return false;
    return QTreeWidget::edit(index, trigger, event);
  }
  void resizeEvent(QResizeEvent* event) override {
    QTreeWidget::resizeEvent(event);
    if (isColumnHidden(kRemoteColumn)) return;
    // With a viewport of 641 and an action column of 160, 481 pixels are shared: 240 go to the
    // local column and 241 to the remote one, so no gap is left by the rounding.
    const int shared = viewport()->width() - columnWidth(kActionColumn);
    if (shared <= 0) return;
    setColumnWidth(kLocalColumn, shared / 2);
    setColumnWidth(kRemoteColumn, shared - shared / 2);
  }
};

}  // namespace

// Light row backgrounds, made to be read under the text. Unchanged entries and unknown values are
// white.
QColor TMergePlaylistsForm::StateColor(int state) {
  switch (state) {
    case dsAdded: return QColor(182, 248, 206);
    case dsRemoved: return QColor(246, 200, 200);
    case dsChanged: return QColor(248, 243, 182);
    default: return QColor(Qt::white);
  }
}

// A hard or soft time gives "10:30:00: Artist - Title", back-timing gives "<< Artist - Title", and
// other timings have no prefix. A null item gives an empty text.
QString TMergePlaylistsForm::ItemText(const Ref<IPlaylistItem>& item) {
  if (!item) return {};
  QString prefix;
  const TTiming timing = item->GetTiming();
  if (timing == timHard || timing == timSoft)
    prefix = FormatDateTimeEx(QStringLiteral("hh:nn:ss"), item->GetFixTime()) + QStringLiteral(": ");
  else if (timing == timBacktimed)
    prefix = QStringLiteral("<< ");
  return prefix + FillS(QStringLiteral("%s - %s"), {item->GetArtist(), item->GetTitle()});
}

// The merger is used without a null check and its address is kept, so it has to exist for as long
// as the window does. The tree, the result view and the buttons must all be there before the
// closing Fill and TryMerge calls, which write to them.
TMergePlaylistsForm::TMergePlaylistsForm(QWidget* owner, TPlaylistMerger* merger, Ref<IInstanceData> instance)
    : QDialog(owner), fMerger(merger), fInstance(std::move(instance)) {
  setObjectName(QStringLiteral("MergePlaylistsForm"));
  setWindowTitle(Tr("Merge Playlists"));
  // Small enough to fit a 1280 x 720 screen at twice the scale.
  setMinimumSize(560, 340);
  // The preferred size is cut down to the screen's free area, so the buttons stay reachable on a
  // small screen.
  resize(QSize(640, 480).boundedTo(screen()->availableGeometry().size()));
  auto* layout = new QVBoxLayout(this);

  auto* tree = new TMergeTreeWidget(this);
  tree->Merger = fMerger;
  vtDiff = tree;
  vtDiff->setObjectName(QStringLiteral("vtDiff"));
  vtDiff->setColumnCount(3);
  vtDiff->setHeaderLabels({Tr("Local Changes"), Tr("Remote Changes"), Tr("Action")});
  vtDiff->setRootIsDecorated(false);
  vtDiff->setUniformRowHeights(true);
  vtDiff->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
  vtDiff->header()->setStretchLastSection(false);
  vtDiff->setColumnWidth(kActionColumn, 160);
  // The list offers every resolution from crUnknown to crBoth by its caption. ActionEdited maps
  // the chosen text back through the same captions, so they have to differ from each other in
  // every language.
  auto captions = TStringsAdapter::Create();
  for (int r = crUnknown; r <= crBoth; ++r) captions->Add(TEnum<TConflictResolution>::ToCaption(TConflictResolution(r)));
  vtDiff->setItemDelegateForColumn(kActionColumn, new TComboListBoxEditLink(captions, vtDiff));
  layout->addWidget(vtDiff, 3);

  gbResult = new QGroupBox(Tr("Merge result"), this);
  gbResult->setObjectName(QStringLiteral("gbResult"));
  auto* resultLayout = new QVBoxLayout(gbResult);
  lblCannotMerge = new QLabel(Tr("Cannot merge. Please resolve all conflicts."), gbResult);
  lblCannotMerge->setObjectName(QStringLiteral("lblCannotMerge"));
  resultLayout->addWidget(lblCannotMerge);
  // The view is built on this playlist object, so it has to be created first. TryMerge later
  // changes its content and never replaces the object.
  fResult = FactoryOf(fInstance).CreatePlaylist();
  vtResult = new TTextPlaylistTreeView(gbResult, fResult, QStringLiteral("MergePlaylists"), fInstance);
  vtResult->setObjectName(QStringLiteral("vtResult"));
  vtResult->SetPlaylistOptions({});
  resultLayout->addWidget(vtResult);
  layout->addWidget(gbResult, 2);

  auto* buttons = new QDialogButtonBox(this);
  btnAuto = buttons->addButton(Tr("Auto..."), QDialogButtonBox::ActionRole);
  btnAuto->setObjectName(QStringLiteral("btnAuto"));
  fAutoMenu = new QMenu(btnAuto);
  fAutoMenu->setObjectName(QStringLiteral("pmAuto"));
  // The captions stay untranslated in the table and pass through Tr when the actions are made.
  // There is no entry for crUnknown, so reopening a conflict is possible only in its row.
  const std::pair<const char*, TConflictResolution> entries[] = {
      {"Automatically resolve, using local", crOurs},
      {"Automatically resolve, using remote", crTheirs},
      {"Automatically resolve, using both", crBoth}};
  for (const auto& [caption, resolution] : entries) {
    QAction* action = fAutoMenu->addAction(Tr(caption));
    // A structured binding cannot be captured by a lambda before C++20, hence the plain copy.
    const TConflictResolution r = resolution;
    connect(action, &QAction::triggered, this, [this, r] { AutoResolveItems(r); });
  }
  btnAuto->setMenu(fAutoMenu);
  btnSave = buttons->addButton(Tr("Save"), QDialogButtonBox::AcceptRole);
  btnSave->setObjectName(QStringLiteral("btnSave"));
  btnCancel = buttons->addButton(Tr("Cancel"), QDialogButtonBox::RejectRole);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  connect(vtDiff, &QTreeWidget::itemChanged, this, &TMergePlaylistsForm::ActionEdited);
  Fill();
  TryMerge();
}

TMergePlaylistsForm::~TMergePlaylistsForm() = default;

// Rebuilds all rows from the merger. The guard is up throughout, because setting texts, icons,
// fonts and flags each emits itemChanged.
void TMergePlaylistsForm::Fill() {
  fFilling = true;
  vtDiff->clear();
  QFont bold = vtDiff->font(), struck = vtDiff->font();
  bold.setBold(true);
  struck.setStrikeOut(true);
  for (int row = 0; row < fMerger->GetDiffItemCount(); ++row) {
    TDiffItem& diff = fMerger->GetDiffItem(row);
    auto* node = new QTreeWidgetItem(vtDiff);
    const std::pair<int, TMergeSide> columns[] = {{kLocalColumn, msOurs}, {kRemoteColumn, msTheirs}};
    for (const auto& [column, side] : columns) {
      const TDiffSideInfo& info = diff.SideInfo[size_t(side)];
      // This is the side's state against base, not against the other side, so both columns can
      // show a change in the same row.
      const int state = info.DiffState[msBase];
      // A side that removed the entry has no item of its own, so the base item supplies the text
      // that is then struck out.
      node->setText(column, ItemText(info.Item ? info.Item : diff.SideInfo[msBase].Item));
      node->setBackground(column, StateColor(state));
      node->setIcon(column, RowImage(state));
      if (state == dsAdded || state == dsChanged) {
        node->setFont(column, bold);
      } else if (state == dsRemoved) {
        node->setFont(column, struck);
        node->setForeground(column, QColor(128, 128, 128));
      }
    }
    // Tree items are not editable by default, so rows without an item conflict need nothing here.
    if (diff.Conflict[icItem]) node->setFlags(node->flags() | Qt::ItemIsEditable);
  }
  for (int row = 0; row < fMerger->GetDiffItemCount(); ++row) UpdateAction(row);
  fFilling = false;
}

// Brings the action cell in line with the merger. Rows without an item conflict get the blank
// image and no text.
void TMergePlaylistsForm::UpdateAction(int row) {
  QTreeWidgetItem* node = vtDiff->topLevelItem(row);
  TDiffItem& diff = fMerger->GetDiffItem(row);
  // The old value is put back instead of false: when called from Fill, the guard has to stay up
  // for the rows that follow.
  const bool filling = fFilling;
  fFilling = true;
  if (diff.Conflict[icItem]) {
    node->setText(kActionColumn, TEnum<TConflictResolution>::ToCaption(diff.Resolution[icItem]));
    node->setIcon(kActionColumn, RowImage(diff.Resolution[icItem] == crUnknown ? kImageUnresolved : kImageResolved));
  } else {
    node->setText(kActionColumn, QString());
    node->setIcon(kActionColumn, RowImage(0));
  }
  fFilling = filling;
}

// Runs when the combo box editor has written its caption into the cell. The text is the only thing
// handed over, so it is compared with each caption, and a text that matches none counts as
// unresolved.
void TMergePlaylistsForm::ActionEdited(QTreeWidgetItem* item, int column) {
  if (fFilling || column != kActionColumn) return;
  const int row = vtDiff->indexOfTopLevelItem(item);
  if (row < 0) return;
  TConflictResolution chosen = crUnknown;
  for (int r = crUnknown; r <= crBoth; ++r)
    if (TEnum<TConflictResolution>::ToCaption(TConflictResolution(r)) == item->text(kActionColumn))
      chosen = TConflictResolution(r);
  SetResolution(row, chosen);
}

// Rows without an item conflict are left alone. The row has to be a valid diff item index, as it
// is not checked here.
void TMergePlaylistsForm::SetResolution(int row, TConflictResolution resolution) {
  TDiffItem& diff = fMerger->GetDiffItem(row);
  if (!diff.Conflict[icItem]) return;
  diff.Resolution[icItem] = resolution;
  UpdateAction(row);
  TryMerge();
}

// The merger may change many rows at once, so all action cells are refreshed, and the merge is
// tried once at the end instead of once per row.
void TMergePlaylistsForm::AutoResolveItems(TConflictResolution resolution) {
  fMerger->AutoResolve(icItem, resolution);
  for (int row = 0; row < fMerger->GetDiffItemCount(); ++row) UpdateAction(row);
  TryMerge();
}

// Asks the merger for a result and sets every dependent control from that one answer. On success
// the shown playlist is synchronised with the new one, on failure it is emptied, so that
// ResultPlaylist does not keep an outdated merge.
void TMergePlaylistsForm::TryMerge() {
  Ref<IPlaylist> merged;
  fMerged = fMerger->TryMerge(merged);
  if (fMerged)
    fResult->Sync(merged, true);
  else
    fResult->Clear();
  lblCannotMerge->setVisible(!fMerged);
  vtResult->setVisible(fMerged);
  btnSave->setEnabled(fMerged);
}

}  // namespace velora
