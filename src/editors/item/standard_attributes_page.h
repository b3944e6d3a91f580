// The page that edits the instance's standard attributes. It works on a clone of the running
// list, so that the dialog's Cancel leaves the list alone; Save hands the clone's contents to the
// running list and SavePermanently writes them to the attribute file in the configuration folder,
// which replaces the older "Attributes" section of the GUI settings.
#pragma once

#include <QByteArray>
#include <optional>

#include "application/standard_attributes.h"
#include "gui/list_config_pages.h"
#include "gui/list_tree_views.h"

namespace velora {

class TStandardAttributeListTreeView : public TSerializableListTreeView {
 public:
  TStandardAttributeListTreeView(QWidget* owner, Ref<IInstanceData> instance);
  // "Name" and the kind's caption.
  QString GetNodeText(const TListTreeNode& node, int column) const override;
};

class TEditStandardAttributesForm : public TBaseListConfigPageForm {
 public:
  TEditStandardAttributesForm(QWidget* owner, Ref<IInstanceData> instance, bool runtime,
                              const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();
  // "Auto Setup...": after a question listing them, the fields most stations keep (year, album,
  // genre, ...) join the edited list; fields already there stay as they are.
  void AutoSetup();
};

class TStandardAttributesConfigPageForm : public TEditStandardAttributesForm {
 public:
  TStandardAttributesConfigPageForm(QWidget* owner, Ref<IInstanceData> instance, bool runtime);
  static const TClassInfo& ClassInfo();
  static QString GetPath();

  const Ref<IStandardAttributeList>& EditedList() const { return fEdited; }
  // Refuses when the attribute file cannot be written, before anything is saved.
  void Validate() override;
  void Save() override;
  void SavePermanently() override;
  // Gives the running list its earlier contents back and the attribute file its earlier bytes
  // (or removes it when the save created it).
  void RevertSave() override;

 private:
  QString FileName() const;
  Ref<IStandardAttributeList> fEdited;
  // What a save replaced, kept until the next save: the running list's contents and the file.
  Ref<ISerializableList> fRunningBefore;
  std::optional<QByteArray> fFileBefore;
  bool fFileReplaced = false;
};

}  // namespace velora
