/*
 * Shows, edits and stores the standard attribute list in three layers. The tree view turns an
 * attribute into column texts, the editing page adds the view and the "Auto Setup..." action, and
 * the configuration page supplies the list and handles saving. Saving runs in steps that leave a
 * trail: Save keeps the running list's old contents, SavePermanently keeps the file's old bytes,
 * and RevertSave uses whichever of the two is there. Without instance services or a running list
 * there is nothing to edit, and the save steps return without doing anything.
 */
#include "editors/item/standard_attributes_page.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QAction>
#include <QHeaderView>
#include <QToolBar>
#include <QSaveFile>

#include "application/factory.h"
#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/text_format.h"
#include "framework/exception.h"
#include "framework/translate.h"
#include "gui/gui_dialogs.h"

namespace velora {

TStandardAttributeListTreeView::TStandardAttributeListTreeView(QWidget* owner,
                                                               Ref<IInstanceData> instance)
    : TSerializableListTreeView(owner, std::move(instance)) {
  setObjectName(QStringLiteral("tvStandardAttributes"));
  SetColumns({Tr("Name"), Tr("Kind")});
  // The name takes the width the kind column leaves.
  header()->setVisible(true);
  // With this on, the kind column would be stretched as well and would not keep the 300 pixels set
  // below, which the user can change by dragging.
  header()->setStretchLastSection(false);
  header()->setSectionResizeMode(0, QHeaderView::Stretch);
  header()->setSectionResizeMode(1, QHeaderView::Interactive);
  setColumnWidth(1, 300);
}

// A node whose item is not a standard attribute gives an empty text. Column 0 is the name; any
// other column gives the kind.
QString TStandardAttributeListTreeView::GetNodeText(const TListTreeNode& node, int column) const {
  const auto attribute = std::dynamic_pointer_cast<IStandardAttribute>(node.item);
  if (!attribute) return {};
  if (column == 0) return attribute->GetName();
  return TEnum<TAttributeKind>::ToCaption(attribute->GetKind());
}

const TClassInfo& TEditStandardAttributesForm::ClassInfo() {
  static const TClassInfo info =
      TClassInfo::Make<TEditStandardAttributesForm, TBaseListConfigPageForm>(
          {ClassDescriptionAttribute(QStringLiteral("Standard Attributes"))});
  return info;
}

// The info parameter lets a derived page register under its own class information, as the
// configuration page below does.
TEditStandardAttributesForm::TEditStandardAttributesForm(QWidget* owner,
                                                         Ref<IInstanceData> instance, bool runtime,
                                                         const TClassInfo& info)
    : TBaseListConfigPageForm(owner, std::move(instance), runtime, info) {
  setObjectName(QStringLiteral("EditStandardAttributesForm"));
  fAddClasses = FactoryOf(Instance()).GetClasses(QString::fromLatin1(IStandardAttribute::IID));
  InitTreeView(new TStandardAttributeListTreeView(nullptr, Instance()));
  QAction* autoSetup = tbToolbar_->addAction(Tr("Auto Setup..."));
  autoSetup->setObjectName(QStringLiteral("acAutoSetup"));
  connect(autoSetup, &QAction::triggered, this, [this] { AutoSetup(); });
}

// The additions are collected in a separate list and merged in one go, so answering no leaves the
// edited list untouched.
void TEditStandardAttributesForm::AutoSetup() {
  auto list = std::dynamic_pointer_cast<IStandardAttributeList>(GetList());
  if (!list || ReadOnly()) return;
  // Cloning and clearing yields an empty list of the same class as the edited one, without having
  // to know that class here.
  auto common = std::dynamic_pointer_cast<IStandardAttributeList>(list->CloneList());
  if (!common) return;
  common->Clear();
  const struct {
    const char* Name;
    TAttributeKind Kind;
  } fields[] = {
      {"Year", akSingleLine},     {"Album", akSingleLine}, {"Track", akSingleLine},
      {"Genre", akDropDown},      {"Composer", akSingleLine}, {"Label", akDropDown},
      {"Labelcode", akDropDown},  {"ISRC", akSingleLine},  {"Language", akDropDown},
      {"Speed", akDropDown},
  };
  QStringList names;
  for (const auto& field : fields) {
    // The translated name is what gets stored, so the attributes are called what the user's
    // language calls them.
    const QString name = Tr(field.Name);
    names << name;
    // The comparison uses the untranslated name, so it holds in every language. Speed is the one
    // field that comes with choices; the other drop-downs start with none.
    const QStringList values = QLatin1String(field.Name) == QLatin1String("Speed")
                                   ? QStringList{Tr("Slow"), Tr("Medium"), Tr("Fast")}
                                   : QStringList{};
    common->AddAttribute(name, field.Kind, values);
  }
  const QString cr2 = QStringLiteral("\r\r");
  if (!ConfirmYesNo(Tr("The following commonly used fields will be added to the attribute list:") + cr2 +
                    names.join(QStringLiteral(", ")) + cr2 +
                    Tr("You can delete or rearrange the fields at any time.")))
    return;
  list->Merge(common);
}

VELORA_CONFIG_PAGE_CLASS(TStandardAttributesConfigPageForm, RuntimeConfigPageAttribute())
QString TStandardAttributesConfigPageForm::GetPath() {
  return ConfigPagePath({"Miscellaneous", "Standard Attributes"});
}

TStandardAttributesConfigPageForm::TStandardAttributesConfigPageForm(QWidget* owner,
                                                                     Ref<IInstanceData> instance,
                                                                     bool runtime)
    : TEditStandardAttributesForm(owner, std::move(instance), runtime, ClassInfo()) {
  IInstanceServices* services = Services();
  // A missing service or list leaves fEdited null, which the methods below take as nothing to
  // save.
  if (Ref<IStandardAttributeList> running = services ? services->GetStandardAttributes() : nullptr)
    fEdited = std::dynamic_pointer_cast<IStandardAttributeList>(running->CloneList());
  if (fEdited) SetList(fEdited);
}

// An empty name means that there are no instance services; callers test for it before they touch
// the disk.
QString TStandardAttributesConfigPageForm::FileName() const {
  IInstanceServices* services = Services();
  return services ? QDir(services->GetConfigFolder()).filePath(kStandardAttributesFileName)
                  : QString();
}

void TStandardAttributesConfigPageForm::Validate() {
  const QString file = FileName();
  if (file.isEmpty() || !fEdited) return;
  // The file is replaced through a temporary file beside it: the folder must take new files and
  // an existing file must be writable.
  const QFileInfo info(file);
  const QFileInfo folder(info.absolutePath());
  // Three cases are refused: a missing or read-only folder, a read-only file, and a path that
  // exists but is not a file, such as a folder of that name.
  if (!folder.isDir() || !folder.isWritable() ||
      (info.exists() && (!info.isFile() || !info.isWritable())))
    throw EMessage(FillS(Tr("Cannot write \"%s\"."), {QDir::toNativeSeparators(file)}));
}

// The traces of the previous save are dropped first. Otherwise a RevertSave after an early return
// here would undo that older save.
void TStandardAttributesConfigPageForm::Save() {
  fRunningBefore = nullptr;
  fFileReplaced = false;
  IInstanceServices* services = Services();
  Ref<IStandardAttributeList> running = services ? services->GetStandardAttributes() : nullptr;
  if (!running || !fEdited) return;
  // The snapshot has to come before Copy, which overwrites the contents. Copying into the running
  // list keeps the object itself, so code that holds a reference to it sees the new attributes.
  fRunningBefore = running->CloneList();
  running->Copy(fEdited);
}

void TStandardAttributesConfigPageForm::SavePermanently() {
  const QString file = FileName();
  if (file.isEmpty() || !fEdited) return;
  // An empty optional and an empty byte array differ: the first makes RevertSave remove the file,
  // the second makes it write a file of zero bytes.
  fFileBefore.reset();
  if (QFile old(file); old.open(QIODevice::ReadOnly)) fFileBefore = old.readAll();
  // Set before the write, so that RevertSave also acts when SaveToFile throws.
  fFileReplaced = true;
  fEdited->SaveToFile(file);
  // This comes after the write: if SaveToFile throws, the old section is still there.
  if (IConfiguration* config = Config()) config->EraseSection(ccGUI, QStringLiteral("Attributes"));
}

// The list and the file are undone independently, since a save may have got only as far as the
// first. Each trace is cleared when used, so a second call does nothing.
void TStandardAttributesConfigPageForm::RevertSave() {
  if (fRunningBefore) {
    IInstanceServices* services = Services();
    if (Ref<IStandardAttributeList> running =
            services ? services->GetStandardAttributes() : nullptr)
      running->Copy(fRunningBefore);
    fRunningBefore = nullptr;
  }
  if (!fFileReplaced) return;
  fFileReplaced = false;
  const QString file = FileName();
  if (!fFileBefore) {
    QFile::remove(file);
    return;
  }
  // Through a temporary file, as the save itself: a failure here leaves the new file whole.
  QSaveFile out(file);
  // A short write counts as a failure too: if 500 bytes were kept and fewer are accepted, commit
  // is not reached and the temporary file is discarded.
  if (!out.open(QIODevice::WriteOnly) || out.write(*fFileBefore) != fFileBefore->size() ||
      !out.commit())
    throw EMessage(FillS(Tr("Cannot write \"%s\"."), {QDir::toNativeSeparators(file)}));
}

}  // namespace velora
