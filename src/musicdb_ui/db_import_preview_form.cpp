/*
 * Builds a dialog that shows one of two playlists in a single item view and collects how
 * unidentified items are to be added. A tab change swaps the playlist in that view, while the
 * check box decides whether the folder and type boxes can be used. The constructor loads the
 * earlier choices from a configuration section of the database and the destructor writes them
 * back, so both depend on the database and instance held here. The getters read the widgets
 * directly, so a caller has to query them while the dialog still exists.
 */
#include "musicdb_ui/db_import_preview_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QTabBar>
#include <QVBoxLayout>

#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/text_format.h"
#include "framework/translate.h"
#include "gui/gui_layout.h"
#include "model/playlist.h"
#include "musicdb/db_tools.h"
#include "musicdb_ui/db_gui_helpers.h"

namespace velora {

namespace {
const QString kCategory = QStringLiteral("preferences");
}

TDBImportPreviewForm::TDBImportPreviewForm(QWidget* owner, const Ref<IPlaylist>& unidentified,
                                           const Ref<IPlaylist>& modified, Ref<TBaseDBConnection> database,
                                           Ref<IInstanceData> instance)
    : QDialog(owner), fInstance(std::move(instance)), fDatabase(std::move(database)), fUnidentified(unidentified),
      fModified(modified) {
  setObjectName(QStringLiteral("DBImportPreviewForm"));
  setWindowTitle(Tr("Import Preview"));
  auto* layout = new QVBoxLayout(this);
  tcLists = new QTabBar(this);
  tcLists->setObjectName(QStringLiteral("tcLists"));
  // A missing playlist counts as 0. The captions are composed once, so items added to a list later
  // don't change the number on its tab.
  auto count = [](const Ref<IPlaylist>& list) { return QString::number(list ? list->GetCount() : 0); };
  tcLists->addTab(Tr("Modified Items") + FillS(QStringLiteral(" (%d)"), {count(fModified)}));
  tcLists->addTab(Tr("Unidentified Items") + FillS(QStringLiteral(" (%d)"), {count(fUnidentified)}));
  layout->addWidget(tcLists);
  tvItems = new TPreviewTextPlaylistTreeView(this, QString(), fInstance);
  tvItems->setObjectName(QStringLiteral("tvItems"));
  tvItems->UseColumns({colID, colExternalID, colTitle, colArtist, colDuration, colFilename});
  layout->addWidget(tvItems, 1);

  cbAddNew = new QCheckBox(Tr("Add unidentified item as new items to Library"), this);
  cbAddNew->setObjectName(QStringLiteral("cbAddNew"));
  layout->addWidget(cbAddNew);
  auto* form = new QFormLayout;
  cbAddFolder = new QComboBox(this);
  cbAddFolder->setObjectName(QStringLiteral("cbAddFolder"));
  cbAddType = new QComboBox(this);
  cbAddType->setObjectName(QStringLiteral("cbAddType"));
  // Items go in in caption order because GetAddType casts the box's index straight back to the
  // enum; sorting or filtering them would yield wrong types.
  for (const QString& caption : TEnum<TPlaylistItemType>::Captions()) cbAddType->addItem(Translate(caption));
  form->addRow(Tr("Add to folder:"), cbAddFolder);
  form->addRow(Tr("Set type:"), cbAddType);
  layout->addLayout(form);
  AddOkCancelButtons(this, layout);

  const Ref<IConfiguration> config = dynamic_cast<IInstanceServices&>(*fInstance).GetConfig();
  cbAddNew->setChecked(config->ReadOnOff(kCategory, Section(), QStringLiteral("AddNew"), true));
  FillFolderComboBox(GetFolderList(fDatabase->GetFolders({}), true), cbAddFolder,
                     config->ReadString(kCategory, Section(), QStringLiteral("AddFolder"), {}));
  cbAddType->setCurrentIndex(int(TEnum<TPlaylistItemType>::FromKey(
      config->ReadString(kCategory, Section(), QStringLiteral("AddType"), {}), pitUnknown)));
  connect(cbAddNew, &QCheckBox::toggled, this, [this] { UpdateControls(); });
  connect(tcLists, &QTabBar::currentChanged, this, [this](int index) { ShowTab(index); });
  // Opens on the unidentified tab only when it is the one with content: 0 modified and 3
  // unidentified give tab 1, while 0 and 0 or 2 and 3 give tab 0.
  const bool startOnUnidentified =
      (!fModified || fModified->GetCount() == 0) && fUnidentified && fUnidentified->GetCount() > 0;
  tcLists->setCurrentIndex(startOnUnidentified ? 1 : 0);
  // The tab bar signals only a change of index, so choosing tab 0 again would leave the view
  // without a list; this call fills it in either case.
  ShowTab(tcLists->currentIndex());
  // The stored check state was set before the signal was connected, so the two boxes need this
  // first update.
  UpdateControls();
  FitToScreen(this, QSize(760, 480));
}

// Runs after Cancel as well as after OK, so the choices are kept either way. The child widgets can
// still be read here because the QWidget base destructor deletes them only after this body.
TDBImportPreviewForm::~TDBImportPreviewForm() {
  const Ref<IConfiguration> config = dynamic_cast<IInstanceServices&>(*fInstance).GetConfig();
  config->WriteOnOff(kCategory, Section(), QStringLiteral("AddNew"), GetAddNew());
  config->WriteString(kCategory, Section(), QStringLiteral("AddFolder"), GetAddFolder());
  config->WriteString(kCategory, Section(), QStringLiteral("AddType"), TEnum<TPlaylistItemType>::ToKey(GetAddType()));
}

QString TDBImportPreviewForm::Section() const { return QStringLiteral("DBImportPreview ") + fDatabase->GetUniqueID(); }

// The tab order set in the constructor matters here: index 1 is the unidentified list, any other
// index the modified one. A null playlist is replaced by an empty one, so the view gets a list
// object in both cases.
void TDBImportPreviewForm::ShowTab(int index) {
  Ref<IPlaylist> list = index == 1 ? fUnidentified : fModified;
  if (!list) list = CreateObject<TPlaylist>(fInstance);
  tvItems->SetList(list);
}

void TDBImportPreviewForm::UpdateControls() {
  cbAddFolder->setEnabled(cbAddNew->isChecked());
  cbAddType->setEnabled(cbAddNew->isChecked());
}

bool TDBImportPreviewForm::GetAddNew() const { return cbAddNew->isChecked(); }
// Takes the data stored with the entry, not its visible caption; without a current entry the
// result is an empty string.
QString TDBImportPreviewForm::GetAddFolder() const { return cbAddFolder->currentData(Qt::UserRole).toString(); }
TPlaylistItemType TDBImportPreviewForm::GetAddType() const {
  // A box without a selection reports -1, which is raised to 0, the first enum value.
  return TPlaylistItemType(std::max(0, cbAddType->currentIndex()));
}

}  // namespace velora
