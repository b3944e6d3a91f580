// The configuration forms of the action kinds with settings of their own, and the form of one
// standard attribute of the item editor. Each form names the interface it edits; the form chain
// with the most named interfaces an object offers edits it (a file action gets the file form,
// not the text form it qualifies for too). Nothing reaches the object before OK.
#pragma once

#include <vector>

#include "gui/action_config_form.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QWidget;

namespace velora {

class TEditActionListForm;

// Adds a tab of the given caption after "Options" and shows it first.
class TActionTabConfigForm : public TBaseActionConfigForm {
 public:
  using TBaseActionConfigForm::TBaseActionConfigForm;
  // The tab named `name` with caption `caption`; made on first request.
  QWidget* KindTab(const QString& name, const QString& caption);
};

// The action's own list, edited on a private copy that OK copies back.
class TActionListActionConfigForm : public TActionTabConfigForm {
 public:
  TActionListActionConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object, void* data,
                              const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();
  TEditActionListForm* Editor() const { return fForm; }

 protected:
  void DoLoad() override;
  void DoSave() override;

 private:
  TEditActionListForm* fForm;
  Ref<IActionList> fList;
};

// The action's data in one edit, labelled by the kind's caption for it.
class TBaseStringActionConfigForm : public TActionTabConfigForm {
 public:
  TBaseStringActionConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object, void* data,
                              const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();

 protected:
  void DoLoad() override;
  void DoSave() override;
  // The rows of the "Action" tab, for descendants' own rows.
  QWidget* ActionTab() const { return tab_; }

  QLabel* lblDataCaption_;
  QLineEdit* edData_;
  QWidget* tab_;
};

// A file name with "..." to choose it in an open dialog under the kind's filter.
class TBaseFileActionConfigForm : public TBaseStringActionConfigForm {
 public:
  TBaseFileActionConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object, void* data,
                            const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();
  void SelectClick();
};

// The port out of the serial port manager's ports.
class TComPortActionConfigForm : public TBaseStringActionConfigForm {
 public:
  TComPortActionConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object, void* data,
                           const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();

 protected:
  void DoLoad() override;
  void DoSave() override;

 private:
  QComboBox* cbPort_;
};

class TURLActionConfigForm : public TActionTabConfigForm {
 public:
  TURLActionConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object, void* data,
                       const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();

 protected:
  QWidget* tab_;
};

// A duration, or "unlimited" (0).
class TStreamActionConfigForm : public TURLActionConfigForm {
 public:
  TStreamActionConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object, void* data,
                          const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();

 protected:
  void DoLoad() override;
  void DoSave() override;

 private:
  void UpdateEnabled();
  QRadioButton* rbUnlimited_;
  QRadioButton* rbDuration_;
  QLineEdit* edDuration_;
};

// The command as free text, with the instance's commands to choose from.
class TExecuteCommandActionConfigForm : public TActionTabConfigForm {
 public:
  TExecuteCommandActionConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object, void* data,
                                  const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();

 protected:
  void DoLoad() override;

 private:
  QComboBox* cbCommand_;
};

class TDownloadFileActionConfigForm : public TActionTabConfigForm {
 public:
  TDownloadFileActionConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object, void* data,
                                const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();
  void SelectFilenameClick();

 private:
  QLineEdit* edLocalFilename_;
};

class TSendEmailActionConfigForm : public TActionTabConfigForm {
 public:
  TSendEmailActionConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object, void* data,
                             const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();
};

// Device, destination and source of a mixer line, as the mixer lists them.
class TMixerActionConfigForm : public TActionTabConfigForm {
 public:
  TMixerActionConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object, void* data,
                         const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();

 protected:
  void DoLoad() override;
  void DoSave() override;

 private:
  void BuildDestinations();
  void BuildSources();
  void DeviceChanged();
  void DestinationChanged();
  QComboBox* cbDevice_;
  QComboBox* cbDestination_;
  QComboBox* cbSource_;
  bool loading_ = false;
};

class TStandardAttributeConfigForm : public TBaseConfigForm {
 public:
  TStandardAttributeConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object, void* data,
                               const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();

 protected:
  void DoLoad() override;
  void DoSave() override;

 private:
  QLineEdit* edName_;
  QComboBox* cbKind_;
  QPlainTextEdit* memValues_;
};

}  // namespace velora
