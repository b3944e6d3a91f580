/*
 * Builds two configuration pages and carries their values between the configuration and the
 * controls. The constructors read the stored values, the user then edits only widgets or the
 * page's own list, and SavePermanently writes the result back after the base class has done its
 * part. Without a configuration the pages still open, with defaults or empty controls, and saving
 * skips the writes made here. Quick folders are stored as Item0, Item1 and so on, and reading and
 * writing both depend on that numbering having no gaps.
 */
#include "playout_ui/browser/browser_config_pages.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "application/config_object_list.h"
#include "application/ini_configuration.h"
#include "framework/enum_types.h"
#include "framework/translate.h"
#include "gui/config_page_controls.h"
#include "gui/gui_dialogs.h"
#include "gui/tool_window.h"
#include "playout_ui/main/option_keys.h"

namespace velora {

namespace {
const QString kScreenObjectPrefix = QStringLiteral("ScreenObject");
const QString kBrowserSection = QStringLiteral("Browser");
const QString kHotDirsSection = QStringLiteral("HotDirs");
}  // namespace

// --- GUI, screen objects
// ---------------------------------------------------------------------------

VELORA_CONFIG_PAGE_CLASS(TScreenObjectsConfigPageForm)
QString TScreenObjectsConfigPageForm::GetPath() {
  return ConfigPagePath({"GUI", "Screen Objects"});
}

TScreenObjectsConfigPageForm::TScreenObjectsConfigPageForm(QWidget* owner,
                                                           Ref<IInstanceData> instance,
                                                           bool runtime)
    : TConfigObjectListConfigPageForm(owner, std::move(instance), runtime, ClassInfo()) {
  // The page edits its own list: the screen objects on the main screen are made from the saved
  // configuration at the next start.
  auto list = CreateObject<TToolWindowList>(Instance());
  // Without a configuration the list stays as it was created, but it is still handed to the page
  // below.
  if (IConfiguration* config = Config())
    list->SetConfig(config->ReadMultiSectionValues(ccScreenObjects, kScreenObjectPrefix));
  SetList(list);
}

void TScreenObjectsConfigPageForm::SavePermanently() {
  TConfigObjectListConfigPageForm::SavePermanently();
  IConfiguration* config = Config();
  // The base class has already saved by now; without a configuration or a list there is nothing to
  // add to that.
  if (!config || !ConfigObjectList()) return;
  config->WriteMultiSectionValues(ccScreenObjects, kScreenObjectPrefix,
                                  ConfigObjectList()->GetConfig());
}

// --- GUI, browser
// ----------------------------------------------------------------------------------

VELORA_CONFIG_PAGE_CLASS(TBrowserConfigPageForm)
QString TBrowserConfigPageForm::GetPath() { return ConfigPagePath({"GUI", "Browser"}); }

TBrowserConfigPageForm::TBrowserConfigPageForm(QWidget* owner, Ref<IInstanceData> instance,
                                               bool runtime)
    : TBaseConfigPageForm(owner, std::move(instance), runtime, ClassInfo()) {
  IConfiguration* config = Config();
  auto* options = new QGroupBox(Tr("Browser Options"), MainPanel());
  // The boxes start from the stored options, or from kDefaultBrowserOptions when there is no
  // configuration to ask.
  clbBrowserOptions =
      EnumCheckList(options, "clbBrowserOptions",
                    config ? ReadOptionKeys(*config, ccGUI, kBrowserSection, kDefaultBrowserOptions)
                           : kDefaultBrowserOptions);
  (new QVBoxLayout(options))->addWidget(clbBrowserOptions);

  auto* extensions = new QGroupBox(Tr("Additional File Extensions"), MainPanel());
  edExtraFileExtensions = Named(new QLineEdit(extensions), "edExtraFileExtensions");
  (new QVBoxLayout(extensions))->addWidget(edExtraFileExtensions);

  auto* folders = new QGroupBox(Tr("Quick Folders"), MainPanel());
  auto* foldersLayout = new QHBoxLayout(folders);
  lbHotDirs = Named(new QListWidget(folders), "lbHotDirs");
  lbHotDirs->setSelectionMode(QAbstractItemView::ExtendedSelection);
  btnHotDirsAdd = Named(new QPushButton(Tr("Add..."), folders), "btnHotDirsAdd");
  btnHotDirsDelete = Named(new QPushButton(Tr("Remove"), folders), "btnHotDirsDelete");
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(btnHotDirsAdd);
  buttons->addWidget(btnHotDirsDelete);
  buttons->addStretch();
  foldersLayout->addWidget(lbHotDirs, 1);
  foldersLayout->addLayout(buttons);

  MainLayout()->addWidget(options, 2);
  MainLayout()->addWidget(extensions);
  MainLayout()->addWidget(folders, 1);
  connect(btnHotDirsAdd, &QPushButton::clicked, this, [this] { AddHotDirClick(); });
  connect(btnHotDirsDelete, &QPushButton::clicked, this, [this] { DeleteHotDirsClick(); });

  // All controls and connections exist before this return, so SavePermanently and the two button
  // handlers can use them without a null check.
  if (!config) return;
  edExtraFileExtensions->setText(config->ReadString(ccMain, QStringLiteral("Options"),
                                                    QStringLiteral("ExtraFileExtensions"), {}));
  // The first empty entry ends the list: with Item0, Item1 and Item3 stored, two folders are shown
  // and Item3 is not reached. SavePermanently therefore numbers from 0 without gaps.
  for (int i = 0;; ++i) {
    const QString folder =
        config->ReadString(ccGUI, kHotDirsSection, QStringLiteral("Item%1").arg(i), {});
    if (folder.isEmpty()) break;
    lbHotDirs->addItem(folder);
  }
}

void TBrowserConfigPageForm::AddHotDirClick() {
  // An empty string means that no folder was chosen. The list is not searched for duplicates, so
  // choosing a folder twice gives two entries.
  const QString folder = SelectFolderFromDesktop(this, Tr("Add folder"));
  if (!folder.isEmpty()) lbHotDirs->addItem(folder);
}

// Deleting a QListWidgetItem also takes it out of its list widget. selectedItems() returns a
// separate list of pointers, so the loop is not disturbed while the selection shrinks.
void TBrowserConfigPageForm::DeleteHotDirsClick() { qDeleteAll(lbHotDirs->selectedItems()); }

void TBrowserConfigPageForm::SavePermanently() {
  TBaseConfigPageForm::SavePermanently();
  IConfiguration* config = Config();
  if (!config) return;
  const TBrowserOptions options = TGUIEnumSet<TBrowserOption>::FromCheckListBox(clbBrowserOptions);
  // All options are written, on or off, so that a box the user cleared leaves an explicit entry
  // instead of a missing one.
  for (int i = 0; i < TEnum<TBrowserOption>::Count(); ++i) {
    const auto member = TBrowserOption(i);
    config->WriteOnOff(ccGUI, kBrowserSection, TEnum<TBrowserOption>::ToKey(member),
                       options.Contains(member));
  }
  config->WriteString(ccMain, QStringLiteral("Options"), QStringLiteral("ExtraFileExtensions"),
                      edExtraFileExtensions->text());
  // The old entries must go first. If five folders shrink to three, Item3 and Item4 would
  // otherwise remain and be read again, since the reader runs on to the first empty entry.
  config->EraseSection(ccGUI, kHotDirsSection);
  for (int i = 0; i < lbHotDirs->count(); ++i)
    config->WriteString(ccGUI, kHotDirsSection, QStringLiteral("Item%1").arg(i),
                        lbHotDirs->item(i)->text());
}

}  // namespace velora
