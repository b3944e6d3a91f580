// The mini scheduler's dialogs: the parameters of a run (days, hours, template assignment,
// options, remembered per database and sub-playlist), the hour chooser and the preview of the
// generated hour playlists before they are saved. Generating and saving are the caller's.
#pragma once

#include <QDate>

#include "framework/byte_set.h"
#include "framework/enum_helpers.h"
#include "musicdb/db_tools.h"
#include "musicdb_ui/base_db_form.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QListWidget;
class QPushButton;
class QScrollArea;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;

namespace velora {

class TDBTextPlaylistTreeView;

VELORA_ENUM(TDBSchedulerPeriodPreset, "spp",
            (sppCustom, sppToday, sppTomorrow, sppTodayOneWeek, sppTomorrowOneWeek, sppNextMondayOneWeek),
            ("Custom", "Today", "Tomorrow", "One week, from today", "One week, from tomorrow",
             "One week, from next Monday"))
VELORA_ENUM(TDBSchedulerRuntimeOption, "dbsro", (dbsroPreview, dbsroOverwritePrompt, dbsroDebugLog),
            ("Preview playlists before saving", "Prompt before overwriting existing playlists",
             "Generate debug log file"))
using TDBSchedulerRuntimeOptions = TSet<TDBSchedulerRuntimeOption>;

struct TDBSchedulerParameters {
  QDate FirstDay, LastDay;
  TSetOfByte Hours;
  TDBTemplateAssignmentGrid HourAssignment, MusicAssignment;
  bool SpecialAssignment = false;
  TDBSchedulerRuntimeOptions Options;
};

// The days a preset stands for, seen from `today`; false for Custom (the days stay).
bool PresetDays(TDBSchedulerPeriodPreset iPreset, QDate iToday, QDate& oFirst, QDate& oLast);
// "All hours (0-23)" for all 24 hours, else the hours' range text.
QString HoursText(const TSetOfByte& iHours);

// A dialog on a connection with OK and Cancel at the bottom.
class TBaseModalDBForm : public TBaseDBForm {
 public:
  TBaseModalDBForm(QWidget* owner, Ref<TBaseDBConnection> database, Ref<IInstanceData> instance,
                   const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();
  // Room for the whole content where the screen has it (the scrolling area alone asks little).
  QSize sizeHint() const override;

 protected:
  virtual void OkClick() { CloseModal(mrOk); }
  QVBoxLayout* Body() const { return fBody; }
  QPushButton* btnOk_;
  QPushButton* btnCancel_;

 private:
  QVBoxLayout* fBody;
  QScrollArea* fScroller;
};

class TSelectHoursForm : public TBaseModalDBForm {
 public:
  TSelectHoursForm(QWidget* owner, Ref<TBaseDBConnection> database, Ref<IInstanceData> instance);
  static const TClassInfo& ClassInfo();
  void SetHours(const TSetOfByte& iHours);
  TSetOfByte GetHours() const;

 private:
  void ShowSelectAll();
  QListWidget* clbHours_;
  QCheckBox* cbSelectAll_;
};

class TDBSchedulerParametersForm : public TBaseModalDBForm {
 public:
  TDBSchedulerParametersForm(QWidget* owner, int iSubPlaylist, Ref<TBaseDBConnection> database,
                             Ref<IInstanceData> instance);
  static const TClassInfo& ClassInfo();
  TDBSchedulerParameters GetParameters() const;
  // The day the presets count from (today unless a test says otherwise); applies the preset.
  void SetToday(QDate iToday);

 protected:
  void OkClick() override;

 private:
  void ApplyPreset();
  void ShowHours();
  void HoursClick();
  void AssignmentClick();
  QString Section() const;

  int fSubPlaylist;
  QDate fToday;
  TSetOfByte fHours;
  TDBTemplateAssignmentGrid fHourAssignment, fMusicAssignment;
  bool fSettingDates = false;
  QComboBox* cbPreset_;
  QDateEdit* dtpFirstDay_;
  QDateEdit* dtpLastDay_;
  QLabel* lblHours_;
  QLabel* lblAssignment_;
  QCheckBox* cbSpecial_;
  QListWidget* clbOptions_;
};

class TDBSchedulerPreviewForm : public TBaseDBForm {
 public:
  enum TSlotImage { siClean, siUnderrun, siErrors };
  static constexpr int kImageRole = Qt::UserRole + 1;
  TDBSchedulerPreviewForm(QWidget* owner, const TDBSlotPlaylists& iPlaylists, Ref<TBaseDBConnection> database,
                          Ref<IInstanceData> instance);
  static const TClassInfo& ClassInfo();
  QTreeWidget* Slots() const { return tvSlots_; }
  TDBTextPlaylistTreeView* PlaylistView() const { return vtPlaylist_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void ShowSlot(QTreeWidgetItem* iNode);
  TDBSlotPlaylists fPlaylists;
  QTreeWidget* tvSlots_;
  TDBTextPlaylistTreeView* vtPlaylist_;
  bool fPlaced = false;
};

}  // namespace velora
