// The configuration forms of the log interfaces, one per kind, and their common base. The kinds
// keep their settings in their configuration sections rather than in declared fields, so a form's
// controls are linked to setting keys: the form reads the object's section, fills the controls,
// and on saving writes the controls into a copy of the section and hands it back whole. Keys no
// control shows stay as they were.
#pragma once

#include <QString>
#include <vector>

#include "gui/config_form.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;

namespace velora {

class IConfigValues;

class TBaseLogInterfaceConfigForm : public TBaseConfigForm {
 public:
  TBaseLogInterfaceConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object,
                              void* data, const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();
  // Any log interface scores 1; a kind's own form scores more.
  static int SupportsObject(const TClassInfo& info, const Ref<IInterface>& object);

  QTabWidget* Pages() const { return pcPages_; }
  QSpinBox* DelayUpDown() const { return udDelay_; }

 protected:
  // A setting key shown by a control: line edits, memos, check boxes and editable combo boxes.
  struct TKeyLink {
    QWidget* Control;
    QString Key;
    bool Password = false;
  };
  // The kind's tab, put before the common ones (made once per name).
  QWidget* KindTab(const QString& name, const QString& caption);
  // A group box with a vertical layout in `parent`'s layout.
  QWidget* Group(QWidget* parent, const QString& name, const QString& caption);
  void LinkKey(QWidget* control, const QString& key, bool password = false);
  void EnableDelay() { fDelayEnabled = true; }
  // Adds an edit with a "..." button that opens the file dialog described by the arguments.
  QLineEdit* FileNameEdit(QWidget* parent, const QString& title, const QString& filter,
                          const QString& suffix, bool save);

  void showEvent(QShowEvent* event) override;
  void DoLoad() override;
  void DoSave() override;
  // After the key links: what the generic links do not cover, on the section's copy.
  virtual void LoadValues(IConfigValues& values) {}
  virtual void SaveValues(IConfigValues& values) {}

  std::vector<TKeyLink> fKeyLinks;
  bool fDelayEnabled = false;

 private:
  QTabWidget* pcPages_;
  QListWidget* clbItemTypes_;
  QListWidget* clbRegions_;
  QLineEdit* edDelay_;
  QSpinBox* udDelay_;
  QListWidget* clbOptions_;
  bool sized_ = false;
};

class TBaseFileLogInterfaceConfigForm : public TBaseLogInterfaceConfigForm {
 public:
  TBaseFileLogInterfaceConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                  Ref<IInterface> object, void* data,
                                  const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();

 protected:
  QWidget* fGeneral;
};

class TFileLogInterfaceConfigForm : public TBaseFileLogInterfaceConfigForm {
 public:
  TFileLogInterfaceConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object,
                              void* data, const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();
  static int SupportsObject(const TClassInfo& info, const Ref<IInterface>& object);
};

class TSystemLogFileLogInterfaceConfigForm : public TBaseFileLogInterfaceConfigForm {
 public:
  TSystemLogFileLogInterfaceConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                       Ref<IInterface> object, void* data,
                                       const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();
  static int SupportsObject(const TClassInfo& info, const Ref<IInterface>& object);

 protected:
  void LoadValues(IConfigValues& values) override;
  void SaveValues(IConfigValues& values) override;

 private:
  QListWidget* clbCategories_;
};

class TXMLLogInterfaceConfigForm : public TBaseLogInterfaceConfigForm {
 public:
  TXMLLogInterfaceConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object,
                             void* data, const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();
  static int SupportsObject(const TClassInfo& info, const Ref<IInterface>& object);

 protected:
  void LoadValues(IConfigValues& values) override;
  void SaveValues(IConfigValues& values) override;

 private:
  QListWidget* clbScope_;
};

class TDatabaseLogInterfaceConfigForm : public TBaseLogInterfaceConfigForm {
 public:
  TDatabaseLogInterfaceConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                  Ref<IInterface> object, void* data,
                                  const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();
  static int SupportsObject(const TClassInfo& info, const Ref<IInterface>& object);
};

class THTTPLogInterfaceConfigForm : public TBaseLogInterfaceConfigForm {
 public:
  THTTPLogInterfaceConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object,
                              void* data, const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();
  static int SupportsObject(const TClassInfo& info, const Ref<IInterface>& object);

  QTableWidget* Parameters() const { return sgParameters_; }

 protected:
  void LoadValues(IConfigValues& values) override;
  void SaveValues(IConfigValues& values) override;

 private:
  // Keeps one empty row at the end, for a new parameter.
  void KeepEmptyLastRow();

  QTableWidget* sgParameters_;
  QListWidget* clbScope_;
};

class TBaseStreamingLogInterfaceConfigForm : public TBaseLogInterfaceConfigForm {
 public:
  TBaseStreamingLogInterfaceConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                       Ref<IInterface> object, void* data,
                                       const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();
  static int SupportsObject(const TClassInfo& info, const Ref<IInterface>& object);

 protected:
  QWidget* fStream;
};

class TIcecast2LogInterfaceConfigForm : public TBaseStreamingLogInterfaceConfigForm {
 public:
  TIcecast2LogInterfaceConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                  Ref<IInterface> object, void* data,
                                  const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();
  static int SupportsObject(const TClassInfo& info, const Ref<IInterface>& object);
};

class TTuneInLogInterfaceConfigForm : public TBaseLogInterfaceConfigForm {
 public:
  TTuneInLogInterfaceConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object,
                                void* data, const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();
  static int SupportsObject(const TClassInfo& info, const Ref<IInterface>& object);
};

// The host box offers no preset hosts: the service's ingestor host names are entered by the user
// until they are confirmed, so that a wrong preset never sends the station's credentials elsewhere.
class TRadioplayerLogInterfaceConfigForm : public TBaseLogInterfaceConfigForm {
 public:
  TRadioplayerLogInterfaceConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                     Ref<IInterface> object, void* data,
                                     const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();
  static int SupportsObject(const TClassInfo& info, const Ref<IInterface>& object);
};

}  // namespace velora
