// The "DB" page of the item properties dialog for items of a music database: the folders the item
// is filed in and when the scheduler may pick it (a date window and the allowed hours of the
// week, for the connection's station or for all of them). Each is its own resource of the
// database, read when the item is loaded and written, only when changed, when the dialog saves.
#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "editors/item/edit_playlist_item_form.h"
#include "framework/conversions.h"
#include "framework/enum_types.h"
#include "framework/time_values.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QTimeEdit;
class QTreeWidget;
class QTreeWidgetItem;

namespace velora {

class IDBPermissions;
class TBaseDBConnection;
class TDBAdvertisingConfig;
class TDBCampaign;
class TDBFolderTreeNode;

// The text of a campaign's row in the list (index: its 0-based position).
QString CampaignRowText(const TDBCampaign& campaign, int index);
// "%d blocks selected", with both dates ", %d plays total" counted hour by hour from the start of
// the hour the campaign starts in.
QString CampaignStatistics(const TDBCampaign& campaign, int blockCount);
// One line per booked block between the campaign's dates: the hour's date-time (from the start
// itself) plus the block's projected time. Needs both dates.
QStringList CampaignScheduleLines(const TDBCampaign& campaign, const TDBAdvertisingConfig& config);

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
  // The campaigns as the advertising tab holds them.
  const std::vector<std::unique_ptr<TDBCampaign>>& Campaigns() const { return fCampaigns; }
  // Hands the written schedule to the desktop's opener; a test puts its own in.
  std::function<void(const QString& file)> OnOpenSchedule;
  // The assignment files "Load Assignment..." and "Save Assignment..." use; a test puts its own in.
  std::function<QString(bool save)> OnAskAssignmentFile;
  void AddCampaignClick();
  void CopyCampaignClick();
  void DeleteCampaignClick();
  void ExportScheduleClick();
  void LoadAssignmentClick();
  void SaveAssignmentClick();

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
  // The request path of one of the item's resources; the ID is one segment whatever it holds.
  static QString ItemPath(const QString& id, const char* resource);
  // The moment of a date and a time picker while the box is checked, else 0; and the other way:
  // a moment of 0 clears the box and shows unsetDay at midnight.
  static TDateTime PickedMoment(QCheckBox* box, QDateEdit* date, QTimeEdit* time);
  static void ShowMoment(TDateTime value, QDate unsetDay, QCheckBox* box, QDateEdit* date, QTimeEdit* time);
  // The advertising tab.
  void BuildAdvertisingTab();
  void ShowAdvertising();
  void FillCampaignList();
  void CampaignSelectionChanged();
  void CampaignEdited();
  void UpdateCampaignControls();
  void RefreshCampaignRow(int index);
  void PaintBlocks();
  void BlockCellClicked(int row, int column);
  void BlockHeaderClicked(int column);
  bool BlockIsInternal(int block) const;
  TDBCampaign* AppendCampaign();
  int CurrentCampaignIndex() const;

  Ref<TBaseDBConnection> fDatabase;
  QString fDatabaseID;
  bool fCanEdit = false;
  std::vector<std::pair<QString, QString>> fStations;  // ID, name
  std::unique_ptr<TDBFolderTreeNode> fFolderRootNode;
  THourMask fRestrictionHours{};
  std::vector<std::unique_ptr<TDBCampaign>> fCampaigns;
  TDBCampaign* fCurrentCampaign = nullptr;
  QString fCampaignReminder;
  std::unique_ptr<TDBAdvertisingConfig> fAdConfig;
  int fAdBlockCount = 0;
  bool fFoldersChanged = false;
  bool fRestrictionsChanged = false;
  bool fCampaignsChanged = false;
  bool fAdvertisingPageWasShown = false;
  bool fDontUpdate = false;
  Qt::KeyboardModifiers fClickModifiers;

  QTabWidget* pcMain;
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
  QListWidget* lvCampaigns;
  QPushButton* btnAddCampaign;
  QPushButton* btnCopyCampaign;
  QPushButton* btnDeleteCampaign;
  QPushButton* btnExportSchedule;
  QTableWidget* sgBlocks;
  QLabel* lblNoBlocks;
  QLabel* lblStatistics;
  QTabWidget* pcCampaign;
  QLineEdit* edDescription;
  QCheckBox* cbStart;
  QDateEdit* dtStartDate;
  QTimeEdit* dtStartTime;
  QCheckBox* cbEnd;
  QDateEdit* dtEndDate;
  QTimeEdit* dtEndTime;
  QComboBox* cbPosition;
  QSpinBox* sePriority;
  QLineEdit* edReminder;
  QCheckBox* cbEnabled;
  QListWidget* lbStations;
  QListWidget* lbRegions;
};

}  // namespace velora
