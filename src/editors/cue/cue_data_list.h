// An item's timed cue data entries (track markers, action markers) as a list page, sorted by
// time, with the import of a CD cue sheet, and the small dialogs that edit one entry. The
// position of an entry is edited as a duration (hours may pass 24), never as a time of day.
#pragma once

#include "editors/actions/action_list_editor.h"
#include "gui/config_form.h"
#include "gui/list_config_pages.h"
#include "gui/list_tree_views.h"
#include "model/cue_data.h"

class QGridLayout;
class QLineEdit;
class QMenu;
class QSpinBox;
class QTabWidget;

namespace velora {

class TCueDataTreeView : public TSerializableListTreeView {
 public:
  TCueDataTreeView(QWidget* owner, Ref<IInstanceData> instance);
  // "Time" (hh:nn:ss.zzz), "Type" and "Parameter".
  QString GetNodeText(const TListTreeNode& node, int column) const override;

 protected:
  int CompareNodes(const TListTreeNode& a, const TListTreeNode& b, int column) const override;
};

class TEditCueDataForm : public TBaseListConfigPageForm {
 public:
  TEditCueDataForm(QWidget* owner, Ref<IInstanceData> instance, bool runtime = true,
                   const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();
  // The form has no place of its own in the configuration dialog.
  static QString GetPath();

  // The list shown and edited in place; nothing empties the page. `itemFolder`: the folder of
  // the item's file, where its cue sheet usually lies.
  void SetCueData(const Ref<ICueData>& cueData, const QString& itemFolder = {});
  const Ref<ICueData>& CueData() const { return fCueData; }
  // The "Import..." button and "Cue Sheet...": a file dialog, then ImportCueSheet. The dialog
  // starts in the configured folder of cue sheet imports, else in the item's folder, else in the
  // folder last imported from here.
  void ImportCueSheetClick();
  // Appends the tracks of the cue sheet file; existing track markers are replaced, kept or the
  // import given up as the operator answers (asked only when there are any).
  void ImportCueSheet(const QString& fileName);

 private:
  Ref<ICueData> fCueData;
  QString fItemFolder, fLastFolder;
  QAction* acImport_;
  QMenu* mnuCueDataImport_;
};

// The dialog of one entry: its position as hours, minutes and seconds plus milliseconds.
class TBaseCueDataItemConfigForm : public TBaseConfigForm {
 public:
  TBaseCueDataItemConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object,
                             void* data, const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();

  QTabWidget* Tabs() const { return pcConfig_; }
  QWidget* GeneralTab() const { return tsGeneral_; }
  QLineEdit* PositionEdit() const { return dtpPosition_; }
  QSpinBox* Milliseconds() const { return udMilliseconds_; }

 protected:
  void DoLoad() override;
  void DoSave() override;
  void CanSave(bool& allow) override;
  // The general tab's grid, for descendants to add rows to.
  QGridLayout* GeneralLayout() const { return generalLayout_; }

  Ref<ICueDataItem> fCueDataItem;

 private:
  QTabWidget* pcConfig_;
  QWidget* tsGeneral_;
  QGridLayout* generalLayout_;
  QLineEdit* dtpPosition_;
  QSpinBox* udMilliseconds_;
};

class TTrackCueDataItemConfigForm : public TBaseCueDataItemConfigForm {
 public:
  TTrackCueDataItemConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object,
                              void* data, const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();
};

class TActionsCueDataItemConfigForm : public TBaseCueDataItemConfigForm {
 public:
  TActionsCueDataItemConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                Ref<IInterface> object, void* data,
                                const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();
  const Ref<IActionList>& Actions() const { return fActions; }
  TEditActionListForm* ActionListEditor() const { return fActionListEditor; }

 protected:
  void DoLoad() override;
  void DoSave() override;

 private:
  Ref<IActionList> fActions;
  TEditActionListForm* fActionListEditor;
};

// "hh:nn:ss" with hours going on past 24 and the thousandths of `seconds`, rounded to the
// nearest millisecond; ParseCueDataTime reads the first form back (false for anything else).
void SplitCueDataPosition(TTimeValue seconds, QString& oTime, int& oMilliseconds);
bool ParseCueDataTime(const QString& text, int64_t& oSeconds);

}  // namespace velora
