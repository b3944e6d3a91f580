// The forms that set up one cart of a cart wall page: its options, and for audio carts the
// triggers through which it starts, stops or fades other carts of its page. The cart panel's
// "Cart Settings..." opens them with a TCartwallConfigData (the cart wall, the page, the cart);
// the triggers are edited on a copy that reaches the cart only when the dialog is confirmed. The
// item page of cart wall page items sits here too: it edits the page file an item opens.
#pragma once

#include "editors/item/edit_playlist_item_form.h"
#include "gui/config_form.h"
#include "gui/list_config_pages.h"
#include "gui/list_tree_views.h"
#include "playout/cartwall_items.h"

class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;

namespace velora {

struct TCartwallConfigData;
class TEditActionListForm;

// "Cart Settings": the cart's options on the tab "General".
class TBaseCartwallItemConfigForm : public TBaseConfigForm {
 public:
  TBaseCartwallItemConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object,
                              void* data, const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();

  QTabWidget* PageControl() const { return pcMain; }
  QListWidget* OptionsBox() const { return clbOptions; }

 protected:
  void DoLoad() override;
  void DoSave() override;
  TCartwallConfigData* ConfigData() const;

  Ref<ICartwallItem> fCartwallItem;
  QTabWidget* pcMain;
  QListWidget* clbOptions;
};

class TEditCartwallTriggersForm;

// Audio carts add the tab "Triggers", which edits a copy of the cart's triggers.
class TAudioCartwallItemConfigForm : public TBaseCartwallItemConfigForm {
 public:
  TAudioCartwallItemConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object,
                               void* data, const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();

  TEditCartwallTriggersForm* TriggersForm() const { return fTriggersForm; }
  const Ref<ICartwallTriggerList>& ClonedTriggers() const { return fClonedTriggers; }

 protected:
  void DoLoad() override;
  void DoSave() override;

  TEditCartwallTriggersForm* fTriggersForm;
  Ref<ICartwallTriggerList> fClonedTriggers;
};

// The trigger list: "Condition", "Action" (with "* " when additional actions follow) and
// "Other Item" (the caption of the page's cart the trigger acts on; "?" without a page to look
// in; empty for the actions that act on no single cart).
class TCartwallTriggerListTreeView : public TSerializableListTreeView {
 public:
  TCartwallTriggerListTreeView(QWidget* owner, Ref<IInstanceData> instance);
  QString GetNodeText(const TListTreeNode& node, int column) const override;
  void SetConfigData(TCartwallConfigData* data);

 private:
  TCartwallConfigData* fConfigData = nullptr;
};

// "Edit Triggers": the list page; "Add" offers the registered trigger kinds.
class TEditCartwallTriggersForm : public TBaseListConfigPageForm {
 public:
  TEditCartwallTriggersForm(QWidget* owner, Ref<IInstanceData> instance,
                            const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();
  // The form has no place of its own in the configuration dialog: raises "Invalid call".
  static QString GetPath();
  // Keeps the record for the trigger forms it opens and hands it to its list view.
  void SetConfigData(void* value) override;
};

// "Edit Trigger": condition, primary action, the other cart and the additional actions.
class TCartwallTriggerConfigForm : public TBaseConfigForm {
 public:
  TCartwallTriggerConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object,
                             void* data, const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();

  QComboBox* ConditionBox() const { return cbCondition; }
  QComboBox* ActionBox() const { return cbAction; }
  QComboBox* OtherItemBox() const { return cbOtherItem; }
  TEditActionListForm* ActionsForm() const { return fActionsForm; }

 protected:
  void DoLoad() override;
  void DoSave() override;
  // The other cart box is usable only for the actions that act on one cart; an enabled box with
  // carts to choose from always has one chosen.
  void UpdateControls();

  Ref<ICartwallTrigger> fTrigger;
  Ref<ICartwallItemList> fOtherItems;
  QComboBox* cbCondition;
  QComboBox* cbAction;
  QComboBox* cbOtherItem;
  TEditActionListForm* fActionsForm;
};

// The item dialog's page "Cartwall Page": the page file of a cart wall page item.
class TCartwallPageEditPlaylistItemPageForm : public TBaseEditPlaylistItemPageForm {
 public:
  TCartwallPageEditPlaylistItemPageForm(QWidget* owner, Ref<IInstanceData> instance);
  static const TClassInfo& ClassInfo();
  bool SupportsItem(const Ref<IPlaylistItem>& item, const Ref<ISerializable>& metadata) override;
  // "...": a file dialog started at the edit's text; the chosen file goes into the edit.
  void BrowseClick();

  QLineEdit* FilenameEdit() const { return edFilename; }

 private:
  QLineEdit* edFilename;
  QPushButton* btnBrowse;
};

// The filter of the page file dialog.
QString CartwallPageFileFilter();

}  // namespace velora
