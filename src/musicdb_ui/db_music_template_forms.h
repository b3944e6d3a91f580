// "Edit Music Template": a music template's name and description, the entries and order of its
// 16 music blocks, the import settings of external sources, and its transition rules. Block
// configurations and import settings are edited on copies that OK hands to the template; the rules
// are edited on the template itself, which the caller drops on Cancel.
#pragma once

#include <array>
#include <functional>
#include <map>

#include "gui/base_list_tree_view.h"
#include "gui/list_config_pages.h"
#include "musicdb_ui/base_db_form.h"
#include "musicdb_ui/db_template_item_forms.h"

class QComboBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTabBar;
class QTabWidget;

namespace velora {

class IDBMusicBlockConfig;
class IDBMusicTemplate;
class IPlaylistImportSettings;

// A folder's caption in a GetFolderList list ("?" when it is not there), with "(+ subfolders)"
// when the entry takes the subfolders too.
QString DBFolderEntryText(const Ref<IStrings>& iFolders, const QString& iFolderID, bool iRecursive);

// The drag format of a folder of "Available Folders": the folder ID as UTF-8.
inline constexpr const char* kDBFolderMimeType = "application/x-velora-db-folder";

class TDBMusicBlockTreeView : public TBaseListTreeView {
 public:
  enum TColumn { colNumber, colFolderItem, colFilter };
  TDBMusicBlockTreeView(QWidget* owner, Ref<IInstanceData> instance, Ref<TBaseDBConnection> connection,
                        Ref<IStrings> folders);
  QString GetNodeText(const TListTreeNode& node, int column) const override;
  // A folder dropped: its ID and the list index it goes to.
  std::function<void(const QString&, int)> OnDropFolder;

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  Ref<TBaseDBConnection> fConnection;
  Ref<IStrings> fFolders;
  // "ID: Title" of specific items, asked for once per ID.
  mutable std::map<QString, QString> fItemCaptions;
};

class TEditDBMusicBlockConfigForm : public TBaseListConfigPageForm {
 public:
  TEditDBMusicBlockConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<TBaseDBConnection> connection,
                              Ref<IStrings> folders);
  static const TClassInfo& ClassInfo();
  // A new folder entry at the end of the shown block, or at iIndex.
  void AppendFolder(const QString& iFolderID, int iIndex = -1);

 private:
  TEditDBMusicBlockConfigData fEditData;
};

class TDBTransitionRuleListTreeView : public TBaseListTreeView {
 public:
  enum TColumn { colCount, colItem1, colItem2, colFolder };
  TDBTransitionRuleListTreeView(QWidget* owner, Ref<IInstanceData> instance, Ref<IStrings> folders);
  QString GetNodeText(const TListTreeNode& node, int column) const override;

 private:
  Ref<IStrings> fFolders;
};

class TEditDBTransitionRuleListForm : public TBaseListConfigPageForm {
 public:
  TEditDBTransitionRuleListForm(QWidget* owner, Ref<IInstanceData> instance, Ref<TBaseDBConnection> connection,
                                Ref<IStrings> folders);
  static const TClassInfo& ClassInfo();

 private:
  TEditDBTransitionRuleListConfigData fEditData;
};

class TDBAdminMusicTemplateEditForm : public TBaseDBForm {
 public:
  static constexpr int kBlockCount = 16;
  TDBAdminMusicTemplateEditForm(QWidget* owner, bool iNew, Ref<IDBMusicTemplate> iTemplate,
                                Ref<TBaseDBConnection> database, Ref<IInstanceData> instance);
  static const TClassInfo& ClassInfo();

  TEditDBMusicBlockConfigForm* BlockEditor() const { return fBlockEditor; }
  TEditDBTransitionRuleListForm* RuleEditor() const { return fRuleEditor; }
  // The edit copy of block 1..16.
  Ref<IDBMusicBlockConfig> BlockCopy(int iBlock) const { return fBlocks[size_t(iBlock - 1)]; }
  // OK: the template takes name, description, the block copies and the import settings.
  void OkClick();

 private:
  void ShowBlock(int iIndex);
  void SourceOrModeChanged();
  void ConfigureClick();

  Ref<IDBMusicTemplate> fTemplate;
  Ref<IStrings> fFolders;
  std::array<Ref<IDBMusicBlockConfig>, kBlockCount> fBlocks;
  Ref<IPlaylistImportSettings> fImportSettings;
  bool fShowing = false;
  QTabWidget* pcMain_;
  QLineEdit* edName_;
  QPlainTextEdit* memDescription_;
  QTabBar* tcBlocks_;
  QComboBox* cbSource_;
  QComboBox* cbMode_;
  QPushButton* btnConfigure_;
  QListWidget* lbFolders_;
  TEditDBMusicBlockConfigForm* fBlockEditor;
  TEditDBTransitionRuleListForm* fRuleEditor;
};

}  // namespace velora
