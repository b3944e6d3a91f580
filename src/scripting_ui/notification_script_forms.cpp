/*
 * Lets the operator pick, edit and watch background scripts. ChooseScript is the shared way to a
 * file name: the form uses it both before a new script is made and behind its "..." button. The
 * form moves the file name through the base form's linked controls and the options through DoLoad
 * and DoSave. The page puts the scripting module's list into a tree view whose status column asks
 * each script for its state whenever it is painted, and a timer triggers that painting.
 */
#include "scripting_ui/notification_script_forms.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include "application/ini_configuration.h"
#include "application/text_format.h"
#include "framework/translate.h"
#include "gui/check_list_sets.h"
#include "gui/edit_watch.h"
#include "gui/gui_dialogs.h"
#include "scripting/notification_scripts.h"
#include "scripting/script_folders.h"
#include "scripting/scripting_module.h"

namespace velora {

namespace {

// Returns the widget with its own type, so that creating, naming and assigning fit in one
// expression.
template <class T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

// Where a script's dialog starts: the file's folder, else the root folder's "Scripts" folder.
QString DialogStart(const Ref<IInstanceData>& instance, const QString& file) {
  // For a new script the current name is empty, which selects the "Scripts" folder.
  return file.isEmpty() ? scripting::ScriptsFolder(instance) : file;
}

}  // namespace

QString ChooseScript(QWidget* owner, const Ref<IInstanceData>& instance, const QString& current, const QString& filter) {
  // The module is needed even to show the dialog, since SelectScriptFile takes it by reference.
  Ref<IScriptingModule> module = GetModule<IScriptingModule>(instance, true);
  return SelectScriptFile(owner, *module, Tr("Select File"), DialogStart(instance, current),
                          QStringLiteral("odScript"), filter);
}

const TClassInfo& TNotificationScriptConfigForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TNotificationScriptConfigForm, TBaseConfigForm>(
      {SupportsObjectAttribute<INotificationScript>(),
       ClassDescriptionAttribute(QStringLiteral("Background script"))});
  return info;
}

// Builds the widgets only; the values arrive in DoLoad. Every widget gets a parent, so Qt frees
// them with the form and the two member pointers need no cleanup.
TNotificationScriptConfigForm::TNotificationScriptConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                                             Ref<IInterface> object, void* data,
                                                             const TClassInfo& info)
    : TBaseConfigForm(owner, std::move(instance), std::move(object), data, info) {
  auto* tabs = Named(new QTabWidget(MainPanel()), "pcMain");
  auto* general = Named(new QWidget(tabs), "tsGeneral");
  tabs->addTab(general, Tr("General"));
  auto* layout = new QVBoxLayout(general);

  auto* fileGroup = Named(new QGroupBox(Tr("Filename"), general), "gbFilename");
  auto* fileRow = new QHBoxLayout(fileGroup);
  edFilename_ = Named(new QLineEdit(fileGroup), "edFilename");
  auto* select = Named(new QPushButton(QStringLiteral("..."), fileGroup), "btnSelect");
  select->setFixedWidth(select->fontMetrics().horizontalAdvance(QStringLiteral("...")) + 24);
  fileRow->addWidget(edFilename_, 1);
  fileRow->addWidget(select);
  connect(select, &QPushButton::clicked, this, [this] { SelectClick(); });

  auto* optionsGroup = Named(new QGroupBox(Tr("Options"), general), "gbOptions");
  auto* optionsLayout = new QVBoxLayout(optionsGroup);
  clbOptions_ = Named(new QListWidget(optionsGroup), "clbOptions");
  optionsLayout->addWidget(clbOptions_);

  layout->addWidget(fileGroup);
  layout->addWidget(optionsGroup, 1);
  MainLayout()->addWidget(tabs);
  // Ties the edit to the script's "Filename" value for the base form to load and save. The options
  // list is not linked, which is why DoLoad and DoSave handle it themselves.
  fLinkedControls.push_back({edFilename_, QStringLiteral("Filename")});
  resize(460, 300);
}

// Runs before any form exists, so the dialog has no owner. The script is changed only in the last
// step: each return of false leaves it as it was.
bool TNotificationScriptConfigForm::PreConfigureObject(const Ref<IInstanceData>& instance,
                                                       const Ref<IInterface>& object, void*) {
  auto script = std::dynamic_pointer_cast<INotificationScript>(object);
  if (!script) return false;
  const QString file = ChooseScript(nullptr, instance, script->GetFilename());
  if (file.isEmpty()) return false;
  script->SetFilename(file);
  return true;
}

// Changes the edit's text only; the script keeps its old file until the form is saved. An empty
// result means that nothing was chosen, and the text stays.
void TNotificationScriptConfigForm::SelectClick() {
  const QString file = ChooseScript(this, Instance(), edFilename_->text());
  if (!file.isEmpty()) edFilename_->setText(file);
}

void TNotificationScriptConfigForm::DoLoad() {
  TBaseConfigForm::DoLoad();
  if (auto script = std::dynamic_pointer_cast<INotificationScript>(fObject))
    TGUIEnumSet<TNotificationScriptOption>::ToCheckListBox(clbOptions_, script->GetOptions());
}

// The base stores the linked file name first, then the options follow. An object that is no
// INotificationScript is left without options instead of failing.
void TNotificationScriptConfigForm::DoSave() {
  TBaseConfigForm::DoSave();
  if (auto script = std::dynamic_pointer_cast<INotificationScript>(fObject))
    script->SetOptions(TGUIEnumSet<TNotificationScriptOption>::FromCheckListBox(clbOptions_));
}

// ---------------------------------------------------------------------------------------------

TNotificationScriptListTreeView::TNotificationScriptListTreeView(QWidget* owner, Ref<IInstanceData> instance,
                                                                 bool runtime)
    : TConfigObjectListTreeView(owner, std::move(instance), runtime) {
  SetColumns({Tr("Script"), Tr("Status")});
  header()->setVisible(true);
  header()->setStretchLastSection(true);
  header()->resizeSection(0, 240);
  // The status changes by itself: it is no edit of the operator's.
  setProperty(kLiveColumnsProperty, QVariantList{1});
}

// The order of the tests decides the text: a loaded script shows "Loaded" without its error being
// asked for, otherwise an error "x" shows as "Failed: x", and with neither the cell stays empty.
// The node's item may be of another type, which also gives an empty cell.
QString TNotificationScriptListTreeView::GetNodeText(const TListTreeNode& node, int column) const {
  if (column == 0) return TConfigObjectListTreeView::GetNodeText(node, column);
  auto script = std::dynamic_pointer_cast<INotificationScript>(node.item);
  if (!script) return {};
  if (script->IsLoaded()) return Tr("Loaded");
  const QString error = script->GetLoadError();
  return error.isEmpty() ? QString() : FillS(Tr("Failed: %s"), {error});
}

QString TNotificationScriptListTreeView::GetNodeHint(const TListTreeNode& node, int column) const {
  return column == 1 ? GetNodeText(node, column) : QString();
}

// ---------------------------------------------------------------------------------------------

VELORA_CONFIG_PAGE_CLASS(TNotificationScriptsConfigPageForm, RuntimeConfigPageAttribute())
QString TNotificationScriptsConfigPageForm::GetPath() { return Tr("Background Scripts"); }

// The base page is handed a function that creates the view, because a virtual method overridden
// here could not be reached from the base's constructor.
TNotificationScriptsConfigPageForm::TNotificationScriptsConfigPageForm(QWidget* owner, Ref<IInstanceData> instance,
                                                                       bool runtime)
    : TConfigObjectListConfigPageForm(
          owner, std::move(instance), runtime, ClassInfo(),
          [](QWidget* viewOwner, const Ref<IInstanceData>& viewInstance, bool viewRuntime) {
            return new TNotificationScriptListTreeView(viewOwner, viewInstance, viewRuntime);
          }) {
  auto module = GetModule<scripting::TScriptingModule>(Instance(), true);
  SetList(module->GetNotificationScripts());
  fStatusTimer = new QTimer(this);
  // Only asks for a repaint, which calls GetNodeText again for the visible rows. The tree is not
  // rebuilt, so selection and scroll position survive. The page is the timer's parent and the
  // connection's context, so the ticks end with the page.
  connect(fStatusTimer, &QTimer::timeout, this, [this] { fTreeView->viewport()->update(); });
  fStatusTimer->start(1000);
}

void TNotificationScriptsConfigPageForm::SavePermanently() {
  TConfigObjectListConfigPageForm::SavePermanently();
  IConfiguration* config = Config();
  // Without a configuration or a list there is nothing to write, and both are dereferenced below.
  if (!config || !ConfigObjectList()) return;
  config->WriteMultiSectionValues(scripting::kScriptingCategory, scripting::kNotificationScriptPrefix,
                                  ConfigObjectList()->GetConfig());
}

}  // namespace velora
