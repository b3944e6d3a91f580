// "Select Playlist": one week of hour slots of one sub-playlist as a grid of 24 hours by 7 days,
// showing each slot's length, its error-check result or one of its playlist attributes, and
// answering the slot the user picks. Its context menu checks slots for errors, re-fills their
// advertising containers and deletes stored playlists, for one slot, one day or the whole week.
#pragma once

#include <QString>
#include <array>
#include <functional>

#include "application/standard_attributes.h"
#include "framework/strings.h"
#include "framework/time_values.h"
#include "musicdb_ui/base_db_form.h"

class QAction;
class QLabel;
class QMenu;
class QTabBar;
class QTableWidget;

namespace velora {

class TDBSelectPlaylistForm : public TBaseDBForm {
 public:
  TDBSelectPlaylistForm(QWidget* owner, TDateTime slot, int subPlaylist, Ref<TBaseDBConnection> database,
                        Ref<IInstanceData> instance);
  ~TDBSelectPlaylistForm() override;
  static const TClassInfo& ClassInfo();

  // The slot and sub-playlist picked (read after OK).
  TDateTime SelectedSlot() const { return fSlot; }
  int SelectedSubPlaylist() const { return fSubPlaylist; }
  // Monday 00:00 of the shown week.
  TDateTime WeekStart() const { return fWeekStart; }
  QString PreferencesSection() const;

  // The symbol a slot's cell shows; the grid's cells carry it under SymbolRole.
  enum TSlotSymbol { ssNone, ssOK, ssWarning, ssEmpty, ssNotChecked };
  static constexpr int SymbolRole = Qt::UserRole + 1;
  // What a context menu command works on: the focused slot, its day, or the whole week.
  enum TSlotRange { srSlot, srDay, srWeek };

  void LoadWeek(TDateTime weekStart);
  void CheckForErrors(TSlotRange range);
  void UpdateAdvertising(TSlotRange range);
  void DeletePlaylists(TSlotRange range);

  // Called when a range command has loaded a slot's playlist, and after each slot it went over
  // (tests step in there: another user's edit, a cancelled progress window).
  std::function<void(TDateTime slot)> OnSlotLoaded;
  std::function<void(TDateTime slot)> OnSlotDone;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct TSlotRecord {
    int ItemCount = 0;
    double Duration = 0;
    Ref<IStrings> Attributes;
    Ref<IStrings> Errors;  // none until the slot was checked
  };
  struct TRangeBounds {
    int Day1, Day2, Hour1, Hour2;
  };

  TSlotRecord& Record(int day, int hour) { return fSlots[size_t(day - 1)][size_t(hour)]; }
  TDateTime SlotTime(int day, int hour) const;
  bool RangeOf(TSlotRange range, TRangeBounds& bounds) const;
  bool CheckSlot(TDateTime slot, TSlotRecord& record, const Ref<IProgressIndicator>& progress);
  void Repaint();
  void UpdateColumnWidths();
  void FocusSlot();
  void CellChanged(int row, int column);
  void CellDoubleClicked(int row, int column);
  void ShowErrors(const TSlotRecord& record);
  void ShowFailure(const std::exception& e);

  std::array<std::array<TSlotRecord, 24>, 7> fSlots;
  TDateTime fSlot = 0;
  int fSubPlaylist = 0;
  TDateTime fWeekStart = 0;
  Ref<IStrings> fSubPlaylists;
  Ref<IStandardAttributeList> fAttributes;

  QTabBar* tcSubPlaylists;
  QLabel* lblWeek;
  QTableWidget* grdSlots;
  QTabBar* tcViewMode;
  QMenu* pmSlots;
};

}  // namespace velora
