// The administration of hour and music templates: the "Manage Templates" window with its two
// lists, the "Edit Hour Template" dialog, and inside it the editor of the template's positions
// with its list view (computed times, an "Underrun" row before each position that starts late,
// what each position draws from). Everything that changes templates needs a Manager or an
// Administrator; everyone else may open and browse.
#pragma once

#include <QColor>
#include <functional>
#include <map>
#include <optional>

#include "gui/base_list_tree_view.h"
#include "gui/list_config_pages.h"
#include "musicdb/db_advertising.h"
#include "musicdb_ui/base_db_form.h"
#include "musicdb_ui/db_template_item_forms.h"

class QLineEdit;
class QMimeData;
class QListWidget;
class QPlainTextEdit;
class QTabWidget;

namespace velora {

class IDBTemplate;

// Whether the connection's user may change templates.
bool CanManageTemplates(TBaseDBConnection& iConnection);

// The filter of a random choice: "Type=%s" when a type is set, then the attribute filter lines,
// all joined by ", ".
QString DBFilterText(TPlaylistItemType iItemType, const Ref<IStrings>& iFilters);

// Loads the stored template, opens its dialog as an existing one and on OK stores it with PUT;
// load and save errors are shown. The stored template's name; nothing when the dialog was
// cancelled or the template could not be loaded or stored.
std::optional<QString> EditStoredTemplate(QWidget* parent, bool iMusic, const QString& iID,
                                          const Ref<TBaseDBConnection>& database,
                                          const Ref<IInstanceData>& instance);
// Opens the dialog of an hour or music template (under ID iID; empty for one not stored yet) and
// on OK stores it: POST when new, else PUT. False when cancelled or not stored (the error shown).
bool EditTemplateAndStore(QWidget* parent, const Ref<ISerializable>& iTemplate, const QString& iID, bool iNew,
                          const Ref<TBaseDBConnection>& database, const Ref<IInstanceData>& instance);

// The drag format of a palette button: the class ID of a template item as UTF-8.
inline constexpr const char* kDBTemplateItemClassMimeType = "application/x-velora-db-template-item-class";

class TDBTemplateTreeView : public TBaseListTreeView {
 public:
  enum TColumn { colNumber, colTime, colDuration, colType, colFolder, colFilter };
  static constexpr int32_t kUnderrunNode = 2;

  TDBTemplateTreeView(QWidget* owner, Ref<IInstanceData> instance, Ref<TBaseDBConnection> connection);
  QString GetNodeText(const TListTreeNode& node, int column) const override;
  // The "Time" cell's picture: the position's timing, the underrun sign on an underrun row.
  QVariant GetNodeImage(const TListTreeNode& node, int column) const override;
  // The row's colour: its class colour (none when the class has none), red for an underrun row.
  QColor RowColor(int row);
  const Ref<IStrings>& Folders() const { return fFolders; }
  const Ref<IStrings>& SubPlaylists() const { return fSubPlaylists; }
  // Whether the user may change the template (a Manager or more, and the view not read-only).
  bool MayChange() const;
  // The source cell of random and sub-playlist positions, for those who may change.
  bool CanEditNode(int row, int column) const override;
  // A palette button dropped: the class ID and the list index it goes to (-1: at the end).
  std::function<void(const QString&, int)> OnDropClass;

 protected:
  void EndSync() override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  QString FolderItemBlockText(const Ref<IInterface>& item) const;
  QString FilterText(const Ref<IInterface>& item) const;

  Ref<TBaseDBConnection> fConnection;
  Ref<IStrings> fFolders;
  Ref<IStrings> fSubPlaylists;
  TDBAdvertisingConfig fAdvertising;
  // Titles of specific items by ID, asked for once.
  mutable std::map<QString, QString> fItemTitles;
};

class TEditDBTemplateForm : public TBaseListConfigPageForm {
 public:
  TEditDBTemplateForm(QWidget* owner, Ref<IInstanceData> instance, Ref<TBaseDBConnection> connection);
  static const TClassInfo& ClassInfo();

  void SetTemplate(const Ref<IDBTemplate>& iTemplate);
  TDBTemplateTreeView* TemplateView() const { return fView; }
  // What a drag of the palette button of that class carries.
  static QMimeData* PaletteMimeData(const QString& iClassID);
  // A new item of the class at iIndex (-1: at the end).
  void InsertNewItem(const QString& iClassID, int iIndex);
  // The position's dialog; `column`: the column double-clicked (0 from the action).
  void ConfigureItem(const Ref<IInterface>& iItem, int iColumn);
  void ConfigureFocusedItem() override;
  void UpdateActions() override;
  // The file dialogs, then the work; errors are shown.
  void ImportClick();
  void ExportClick();
  void Import(const QString& iFileName);
  void Export(const QString& iFileName);

 private:
  Ref<TBaseDBConnection> fConnection;
  Ref<IDBTemplate> fTemplate;
  TDBTemplateTreeView* fView;
  TEditDBTemplateData fEditData;
  QAction* acImport_ = nullptr;
  QAction* acExport_ = nullptr;
};

class TDBAdminTemplateEditForm : public TBaseDBForm {
 public:
  TDBAdminTemplateEditForm(QWidget* owner, bool iNew, Ref<IDBTemplate> iTemplate, Ref<TBaseDBConnection> database,
                           Ref<IInstanceData> instance);
  static const TClassInfo& ClassInfo();
  TEditDBTemplateForm* ItemEditor() const { return fItems; }
  // OK: refuses an empty name; otherwise writes name, description and options and closes.
  void OkClick();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  Ref<IDBTemplate> fTemplate;
  QTabWidget* pcMain_;
  QLineEdit* edName_;
  QPlainTextEdit* memDescription_;
  QListWidget* clbOptions_;
  TEditDBTemplateForm* fItems;
};

class TDBAdminTemplatesForm : public TBaseDBForm {
 public:
  TDBAdminTemplatesForm(QWidget* owner, Ref<TBaseDBConnection> database, Ref<IInstanceData> instance);
  static const TClassInfo& ClassInfo();

  // The hour tab's operations (the music tab lists and deletes the same way).
  void NewClick(bool iMusic);
  void CopyClick(bool iMusic);
  void DeleteClick(bool iMusic);
  void EditClick(bool iMusic);
  void FillList(bool iMusic);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  struct TTab {
    QListWidget* List = nullptr;
    QAction* New = nullptr;
    QAction* Copy = nullptr;
    QAction* Delete = nullptr;
    QAction* Edit = nullptr;
    Ref<IPersistentArray> Answer;
  };
  void BuildTab(bool iMusic, const QString& caption);
  void UpdateActions();
  QString RouteOf(bool iMusic) const;
  TTab fTabs[2];
  QTabWidget* pcMain_;
};

}  // namespace velora
