// The dialog in which one scheduled event is edited: its description, when it runs (simple forms
// of the date and time rules, or the range texts themselves), its expiry, scope and actions.
// Nothing reaches the event before OK, which writes it in one update; OK refuses range texts the
// event could only read in part, naming the field. Cancel, Escape and the close box ask before
// they drop an edit, and only then.
#pragma once

#include <QDate>
#include <QTime>

#include "gui/base_instance_form.h"
#include "model/event_list.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QRadioButton;
class QTimeEdit;

namespace velora {

class TEditActionListForm;
class TEditWatch;

class TEditEventForm : public TBaseInstanceForm {
 public:
  TEditEventForm(QWidget* owner, Ref<IInstanceData> instance);
  static const TClassInfo& ClassInfo();

  const Ref<IEventListItem>& Item() const { return fItem; }
  // Fills the dialog from the event; set before the dialog shows.
  void SetItem(const Ref<IEventListItem>& item);
  TEditActionListForm* ActionForm() const { return fActionForm; }

  // The buttons. OK writes the event when every range text reads in full; otherwise it names the
  // first field that does not and stays open.
  void OkClick();
  // Asks "Discard all changes and close?" when something was changed; stays open on No.
  void CancelClick();
  // Whether the fields or the actions differ from what the dialog showed first.
  bool HasChanges() const;

  // The first of the six range texts (in the order of the dialog) that does not read in full
  // within its range; empty when all do.
  QString InvalidRangeField() const;

 protected:
  // The window's close box is Cancel, question included.
  void closeEvent(QCloseEvent* event) override;

 private:
  void UpdateDate();
  void UpdateTime();
  void UpdateExpiry();

  Ref<IEventListItem> fItem;
  TEditActionListForm* fActionForm;
  Ref<IActionList> fActions;
  bool updating_ = false;
  TEditWatch* fEditWatch;
  bool fCloseDecided = false;

  QLineEdit* edDescription_;
  QRadioButton *rbEachDay_, *rbWeekdays_, *rbSingleDate_, *rbCustomDate_;
  QCheckBox* cbDay_[7];
  QDateEdit* dtpDate_;
  QLineEdit *edDay_, *edMonth_, *edWeekday_;
  QLabel* lblDateWarning_;
  QRadioButton *rbEachHour_, *rbSingleTime_, *rbCustomTime_;
  QLineEdit *edEachMinute_, *edEachSecond_;
  QTimeEdit* dtpTime_;
  QLineEdit *edHour_, *edMinute_, *edSecond_;
  QCheckBox* cbExpires_;
  QDateEdit* dtpExpireDate_;
  QTimeEdit* dtpExpireTime_;
  QCheckBox *cbRunInAutomation_, *cbRunInAssist_, *cbNoLogging_;
  QComboBox* cbPlaylist_;
};

}  // namespace velora
