// The "History" page of the item properties dialog for items of a music database: when and in
// which studio the item was played, and a plain-text report of the plays of a chosen period; and
// the period dialog the report asks with.
#pragma once

#include <QDate>
#include <QDialog>
#include <functional>

#include "editors/item/edit_playlist_item_form.h"
#include "framework/persistent_storage.h"

class QDateEdit;
class QListWidget;
class QPushButton;
class QTreeWidget;

namespace velora {

class IDBConnection;

// "Select Period": the calendar ranges from today, or two days of one's own. The last confirmed
// choice is offered again for the rest of the run ("Today" before the first).
class TSelectPeriodForm : public QDialog {
 public:
  enum TPeriod { pAll, pToday, pThisWeek, pThisMonth, pThisQuarter, pThisYear, pYesterday, pLastWeek,
                 pLastMonth, pLastQuarter, pLastYear, pCustom };
  explicit TSelectPeriodForm(QWidget* owner, QDate today = QDate::currentDate());
  bool IsAll() const;
  QDate FirstDay() const;
  QDate LastDay() const;
  void accept() override;
  // The days a calendar range covers as seen from `today`; false for "All" and "Custom".
  static bool PeriodRange(TPeriod period, QDate today, QDate& oFirst, QDate& oLast);

 private:
  void PeriodChanged();
  QDate fToday;
  bool fSetting = false;
  QListWidget* lbPeriod;
  QDateEdit* dtFirstDay;
  QDateEdit* dtLastDay;
};

// The plays of one item, for the report: "Time" (local date-time), "Duration" (seconds), "Studio".
struct TDBHistoryEntry {
  double Time = 0;
  double Duration = 0;
  QString Studio;
};
// The report's text: the item, the period (all: "Entire period"), one line per play inside it in
// the given order, the number of plays and their total duration.
QString BuildHistoryReport(const QString& id, const QString& artist, const QString& title,
                           const std::vector<TDBHistoryEntry>& history, bool all, QDate first,
                           QDate last);

class TDBHistoryEditPlaylistItemPageForm : public TBaseEditPlaylistItemPageForm {
 public:
  TDBHistoryEditPlaylistItemPageForm(QWidget* owner, Ref<IInstanceData> instance);
  static const TClassInfo& ClassInfo();
  bool SupportsItem(const Ref<IPlaylistItem>& item, const Ref<ISerializable>& metadata) override;
  // Hands the written report to the desktop's opener; a test puts its own in.
  std::function<void(const QString& file)> OnOpenReport;
  void ExportClick();

 protected:
  void DoLoad() override;
  void DoRelease() override;

 private:
  void Sort(int column, Qt::SortOrder order);
  Ref<IDBConnection> fDatabase;
  QString fDatabaseID;
  std::vector<TDBHistoryEntry> fHistory;
  int fSortColumn = 0;
  Qt::SortOrder fSortOrder = Qt::DescendingOrder;
  QTreeWidget* lvHistory;
  QPushButton* btnExport;
};

}  // namespace velora
