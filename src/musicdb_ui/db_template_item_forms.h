// The dialogs that edit one position of an hour template, one entry of a music block and one
// transition rule. The opener hands each dialog a record of what it needs beside the object: the
// connection, the connection's flat folder list, the sub-playlist names and, for positions, the
// column of the item list that was clicked.
#pragma once

#include <QTableWidget>
#include <array>
#include <functional>

#include "framework/conversions.h"
#include "framework/strings.h"
#include "gui/config_form.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabBar;
class QTabWidget;
class QTimeEdit;

namespace velora {

class TBaseDBConnection;

struct TEditDBTemplateData {
  Ref<TBaseDBConnection> Connection;
  Ref<IStrings> Folders;       // GetFolderList lines: "ID=Name", the depth as data
  Ref<IStrings> SubPlaylists;  // the connection's sub-playlist names
  int Column = 0;              // the clicked column of the item list (0: opened by the action)
};
struct TEditDBMusicBlockConfigData {
  Ref<TBaseDBConnection> Connection;
  Ref<IStrings> Folders;
};
struct TEditDBTransitionRuleListConfigData {
  Ref<TBaseDBConnection> Connection;
  Ref<IStrings> Folders;
};

// A time picker's time of day as seconds and back (the absolute value, within one day).
void ShowSeconds(QTimeEdit* edit, double seconds);
double SecondsOf(QTimeEdit* edit);

// The item list's "Filter" column: a click there opens a random item's dialog on its filters.
inline constexpr int kDBTemplateFilterColumn = 5;

// An item reference field: a click chooses the item ("Select Item"), the field's right button
// clears it. "0" counts as no item.
class TDBItemReferenceField : public QObject {
 public:
  TDBItemReferenceField(QLineEdit* edit, Ref<IInstanceData> instance, Ref<TBaseDBConnection> connection);
  QLineEdit* Edit() const { return fEdit; }
  QString ID() const { return fID; }
  void SetID(const QString& iID);
  // Called after an item was chosen, with its duration.
  std::function<void(double)> OnChosen;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLineEdit* fEdit;
  Ref<IInstanceData> fInstance;
  Ref<TBaseDBConnection> fConnection;
  QString fID;
};

// 24 hour rows and the seven weekdays, Monday first; column 0 shows the hour. A day cell toggles,
// an hour cell toggles the hour on all days (with Shift: keeps only that hour), a weekday header
// toggles the day, the hour header the whole grid.
class TDBHourRestrictionGrid : public QTableWidget {
 public:
  explicit TDBHourRestrictionGrid(QWidget* parent);
  const THourMask& Mask() const { return fMask; }
  void SetMask(const THourMask& iMask);

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void ToggleHour(int iHour, bool iOnly);
  void ToggleDay(int iDay);
  void ToggleAll();
  void ShowMask();
  THourMask fMask = FilledHourMask(true);
};

// The attribute filters of a random choice: one row per attribute name, the filter value chosen
// from the values the database knows for that attribute. An empty value is no condition.
class TDBAttributeFilterGrid : public QTableWidget {
 public:
  TDBAttributeFilterGrid(QWidget* parent, Ref<IInstanceData> instance, Ref<TBaseDBConnection> connection);
  // The rows: the standard attribute names, then the names of `filters` not among them.
  void Fill(const Ref<IStrings>& iFilters);
  // name=value of every row with a value.
  void SaveTo(const Ref<IStrings>& oFilters);

 private:
  void StartEdit(int iRow);
  Ref<IInstanceData> fInstance;
  Ref<TBaseDBConnection> fConnection;
  QList<int> fRowsWithEditor;
};

class TBaseDBTemplateItemConfigForm : public TBaseConfigForm {
 public:
  TBaseDBTemplateItemConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object, void* data,
                                const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();

  QTabWidget* Pages() const { return pcMain_; }
  const THourMask& HourMask() const { return grdHourRestrictions_->Mask(); }

 protected:
  void DoLoad() override;
  void DoSave() override;
  void UpdateEnabled();
  TEditDBTemplateData* EditData() const { return static_cast<TEditDBTemplateData*>(fData); }
  Ref<TBaseDBConnection> Connection() const;
  Ref<IStrings> Folders() const;
  Ref<IStrings> SubPlaylists() const;
  // A page before "Restrictions" (or at the end), with a top-to-bottom layout.
  QWidget* AddPage(const char* name, const QString& caption, bool beforeRestrictions = true);
  // A group on a page, before the page's closing stretch.
  QGroupBox* AddGroup(QWidget* page, const char* name, const QString& caption, int stretch = 0);

  QTabWidget* pcMain_;
  QWidget* tsGeneral_;
  QWidget* tsSettings_;
  QWidget* tsRestrictions_;
  QTimeEdit* dtpDuration_;
  QCheckBox* cbInfinite_;
  QTimeEdit* dtpExtraDuration_;
  QComboBox* cbTiming_;
  QTimeEdit* dtpFixTime_;
  QCheckBox* cbBeforeTopOfHour_;
  QLineEdit* edFixTimeFrame_;
  QGroupBox* gbOpenerCloser_;
  TDBItemReferenceField* fOpener;
  TDBItemReferenceField* fCloser;
  QListWidget* clbOptions_;
  TDBHourRestrictionGrid* grdHourRestrictions_;
};

class TRandomDBTemplateItemConfigForm : public TBaseDBTemplateItemConfigForm {
 public:
  TRandomDBTemplateItemConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object, void* data,
                                  const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();

 protected:
  void DoLoad() override;
  void DoSave() override;

 private:
  QComboBox* cbFolder_;
  QComboBox* cbItemType_;
  TDBAttributeFilterGrid* grdAttributes_;
};

class TSpecificDBTemplateItemConfigForm : public TBaseDBTemplateItemConfigForm {
 public:
  TSpecificDBTemplateItemConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object,
                                    void* data, const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();

 protected:
  void DoLoad() override;
  void DoSave() override;

 private:
  TDBItemReferenceField* fItem;
};

class TDummyDBTemplateItemConfigForm : public TBaseDBTemplateItemConfigForm {
 public:
  TDummyDBTemplateItemConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object, void* data,
                                 const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();

 protected:
  void DoLoad() override;
  void DoSave() override;

 private:
  void ShowColor(TColor iColor);
  QPushButton* btnItemColor_;
  TColor fColor = kColorNone;
};

class TBaseMusicDBTemplateItemConfigForm : public TBaseDBTemplateItemConfigForm {
 public:
  TBaseMusicDBTemplateItemConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object,
                                     void* data, const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();
};

class TBaseSubPlaylistDBTemplateItemConfigForm : public TBaseDBTemplateItemConfigForm {
 public:
  TBaseSubPlaylistDBTemplateItemConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object,
                                           void* data, const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();

 protected:
  void DoLoad() override;
  void DoSave() override;

  QComboBox* cbSubPlaylist_;
};

class TSubPlaylistContainerDBTemplateItemConfigForm : public TBaseSubPlaylistDBTemplateItemConfigForm {
 public:
  TSubPlaylistContainerDBTemplateItemConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                                Ref<IInterface> object, void* data,
                                                const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();
};

class TRegionContainerDBTemplateItemConfigForm : public TBaseDBTemplateItemConfigForm {
 public:
  TRegionContainerDBTemplateItemConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object,
                                           void* data, const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();

 protected:
  void DoLoad() override;
  void DoSave() override;

 private:
  void ShowRegion(int iTab);
  QTabBar* tcRegions_;
  QComboBox* cbRegionSubPlaylist_;
  std::array<int32_t, 256> fMappings{};  // by region 1..255
  bool fShowing = false;
};

class TDBMusicBlockConfigItemConfigForm : public TBaseConfigForm {
 public:
  TDBMusicBlockConfigItemConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object,
                                    void* data, const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();

 protected:
  void DoLoad() override;
  void DoSave() override;

 private:
  TEditDBMusicBlockConfigData* EditData() const { return static_cast<TEditDBMusicBlockConfigData*>(fData); }
  QTabWidget* pcMain_;
  QRadioButton* rbFolder_;
  QRadioButton* rbItem_;
  QComboBox* cbFolder_;
  TDBItemReferenceField* fItem;
  TDBItemReferenceField* fOpener;
  TDBItemReferenceField* fCloser;
  QComboBox* cbItemType_;
  TDBAttributeFilterGrid* grdAttributes_;
};

class TDBTransitionRuleConfigForm : public TBaseConfigForm {
 public:
  TDBTransitionRuleConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object, void* data,
                              const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();

 protected:
  void DoLoad() override;
  void DoSave() override;

 private:
  TEditDBTransitionRuleListConfigData* EditData() const {
    return static_cast<TEditDBTransitionRuleListConfigData*>(fData);
  }
  QComboBox* cbFolder_;
};

}  // namespace velora
