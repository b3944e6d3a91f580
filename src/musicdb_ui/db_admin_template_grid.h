// "Template Assignments": which hour template and which music template the generator uses for
// each hour of the week, per sub-playlist and per assignment condition. The window edits copies
// handed in by its caller, who reads them back after OK.
#pragma once

#include <QColor>
#include <vector>

#include "musicdb/db_tools.h"
#include "musicdb_ui/base_db_form.h"

class QLabel;
class QMenu;
class QPushButton;
class QTabBar;
class QTableWidget;

namespace velora {

VELORA_ENUM(TAssignmentKind, "ak", (akHour, akMusic), ("Hour Template", "Music Template"))

// The grid as the assignment routes and files carry it: one object per assigned cell with
// "Condition" (key), "Day" (1 = Monday .. 7), "Hour" and "Template".
Ref<IPersistentArray> SaveTemplateAssignments(const TDBTemplateAssignmentGrid& iGrid);

class TDBAdminTemplateGridForm : public TBaseDBForm {
 public:
  struct TTemplateEntry {
    QString ID, Name;
    QColor Color;
  };

  TDBAdminTemplateGridForm(QWidget* owner, Ref<TBaseDBConnection> database, Ref<IInstanceData> instance);
  static const TClassInfo& ClassInfo();

  void SetSubPlaylists(const QStringList& iNames);
  // Range error for an index outside the sub-playlists.
  void SetAssignment(int iSubPlaylist, TAssignmentKind iKind, const TDBTemplateAssignmentGrid& iGrid);
  const TDBTemplateAssignmentGrid& GetAssignment(int iSubPlaylist, TAssignmentKind iKind) const;
  void SetReadOnly(bool iValue);

  const std::vector<TTemplateEntry>& Templates(TAssignmentKind iKind) const { return fTemplates[iKind]; }
  QTableWidget* Grid() const { return fGrid; }
  // The cell menu of the current kind, while it is open.
  QMenu* CellMenu() const { return fMenu; }
  // Every selected cell of the current sub-playlist, kind and condition set to the template
  // (empty: the assignment deleted).
  void AssignSelection(const QString& iTemplateID);
  // The XML file of the current sub-playlist and kind; errors are raised.
  void Export(const QString& iFileName);
  // Replaces the current sub-playlist's assignment of the current kind; errors are raised, a
  // file that is no assignment file changes nothing and says so.
  void Import(const QString& iFileName);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TDBTemplateAssignmentGrid& Current();
  const TTemplateEntry* FindTemplate(TAssignmentKind iKind, const QString& iID) const;
  void FillTemplates(TAssignmentKind iKind, const QString& iRoute);
  void ShowCells();
  void ShowMenu(const QPoint& iGlobalPos);
  void EditCell(int iRow, int iColumn);
  void ImportClick();
  void ExportClick();

  std::vector<TTemplateEntry> fTemplates[2];
  QStringList fSubPlaylistNames;
  std::vector<std::array<TDBTemplateAssignmentGrid, 2>> fAssignments;
  bool fReadOnly = false;
  QTabBar* tcSubPlaylists_;
  QTabBar* tcKind_;
  QTabBar* tcConditions_;
  QTableWidget* fGrid;
  QMenu* fMenu = nullptr;
  QPushButton* btnOk_;
};

// The whole round of the window: every sub-playlist's assignments read through the assignment
// routes, edited (read-only for those who may not manage templates), and stored back after OK.
// True when they were stored; request errors are raised.
bool EditTemplateAssignments(QWidget* owner, const Ref<TBaseDBConnection>& database, const Ref<IInstanceData>& instance);

}  // namespace velora
