// The "DB" page of the item properties dialog for items of a music database: the folders the item
// is filed in and when the scheduler may pick it (a date window and the allowed hours of the
// week, for the connection's station or for all of them). Each is its own resource of the
// database, read when the item is loaded and written, only when changed, when the dialog saves.
#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "editors/item/edit_playlist_item_form.h"
#include "framework/conversions.h"
#include "framework/enum_types.h"

class QCheckBox;
class QDateEdit;
class QGroupBox;
class QTableWidget;
class QTimeEdit;
class QTreeWidget;
class QTreeWidgetItem;

namespace velora {

class IDBPermissions;
class TBaseDBConnection;
class TDBFolderTreeNode;

// One write the page is about to make: the station it is made for and the level it needs.
struct TDBItemPageWrite {
  QString Station;
  TDBUserLevel Level = ulManager;
};
// Raises EMessage naming the first station the permission set does not allow the level on, so
// that a save is refused before its first request rather than part-way through.
void CheckItemPageWrites(IDBPermissions& permissions, const std::vector<TDBItemPageWrite>& writes,
                         const std::vector<std::pair<QString, QString>>& stationNames);

class TDBEditPlaylistItemPageForm : public TBaseEditPlaylistItemPageForm {
 public:
  TDBEditPlaylistItemPageForm(QWidget* owner, Ref<IInstanceData> instance);
  ~TDBEditPlaylistItemPageForm() override;
  static const TClassInfo& ClassInfo();
  bool SupportsItem(const Ref<IPlaylistItem>& item, const Ref<ISerializable>& metadata) override;
  bool HasUnsavedEdits() override;

  // The hour grid's answers: whether the scheduler may pick the item on that day (0 = Monday)
  // and hour.
  bool HourAllowed(int day, int hour) const { return fRestrictionHours[day][hour]; }

 protected:
  void DoLoad() override;
  void DoSave() override;
  void DoRelease() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void LoadFolders();
  void AddFolderNodes(TDBFolderTreeNode& folder, QTreeWidgetItem* parent, const QStringList& itemFolders);
  void FolderChanged(QTreeWidgetItem* node);
  void LoadRestrictions();
  void UpdateRestrictionControls();
  void HourCellClicked(int row, int column);
  void DayHeaderClicked(int column);
  void SetHours(int day, int hour, bool value);
  void PaintHours();
  QStringList CheckedFolders() const;
  Ref<IPersistentObject> RestrictionObject() const;
  QString StationName(const QString& id) const;

  Ref<TBaseDBConnection> fDatabase;
  QString fDatabaseID;
  bool fCanEdit = false;
  std::vector<std::pair<QString, QString>> fStations;  // ID, name
  std::unique_ptr<TDBFolderTreeNode> fFolderRootNode;
  THourMask fRestrictionHours{};
  bool fFoldersChanged = false;
  bool fRestrictionsChanged = false;
  bool fDontUpdate = false;
  Qt::KeyboardModifiers fClickModifiers;

  QTreeWidget* tvFolders;
  QGroupBox* gbSettings;
  QCheckBox* cbNotBefore;
  QDateEdit* dtNotBeforeDate;
  QTimeEdit* dtNotBeforeTime;
  QCheckBox* cbNotAfter;
  QDateEdit* dtNotAfterDate;
  QTimeEdit* dtNotAfterTime;
  QCheckBox* cbAllStations;
  QTableWidget* sgHours;
};

}  // namespace velora
