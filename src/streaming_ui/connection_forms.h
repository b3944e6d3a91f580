// The configuration dialogs of the encoder connections. Every kind's dialog edits the values the
// connection stores (its configuration values): loading reads them into the controls, saving
// starts from the connection's current values, replaces the keys the dialog shows and hands the
// whole set back at once, so that settings no control shows are kept as they were.
#pragma once

#include <vector>

#include "application/config_object.h"
#include "gui/config_form.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QSpinBox;
class QTabWidget;

namespace velora {

class IConfigValues;
class IEncoderConnection;
class IFileEncoderSettings;
class TBassDSPPluginsConfigPageForm;

class TBaseEncoderConnectionConfigForm : public TBaseConfigForm {
 public:
  TBaseEncoderConnectionConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                   Ref<IInterface> object, void* data,
                                   const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();
  QTabWidget* Tabs() const { return pcConfig_; }

 protected:
  enum class TFieldKind { Text, Password, Integer, OnOff };
  struct TValueField {
    QWidget* Control;
    QString Key;
    TFieldKind Kind;
  };
  // A tab of the kind's own, before the shared ones; a group on it.
  QWidget* KindTab(const char* name, const QString& caption);
  QGroupBox* Group(QWidget* tab, const char* name, const QString& caption);
  // Rows of a group, each bound to a stored key.
  QLineEdit* AddEdit(QGroupBox* group, const char* name, const QString& label, const QString& key,
                     TFieldKind kind = TFieldKind::Text);
  QSpinBox* AddUpDown(QGroupBox* group, const char* name, const QString& label, const QString& key,
                      int minimum, int maximum, int step = 1);
  QCheckBox* AddCheck(QGroupBox* group, const char* name, const QString& caption,
                      const QString& key);

  void DoLoad() override;
  void DoSave() override;
  // The kind's own values beyond the bound fields.
  virtual void LoadValues(IConfigValues& values) {}
  virtual void SaveValues(IConfigValues& values) {}

  Ref<IEncoderConnection> Connection() const;

 private:
  std::vector<TValueField> fFields;
  QTabWidget* pcConfig_;
  QWidget* tsRegions_;
  QListWidget* clbRegions_;
  TBassDSPPluginsConfigPageForm* fDSPPage;
  QLineEdit* edCustomCaption_;
};

// The kinds that run a command-line encoder: server, stream format and metadata.
class TBaseBassEncEncoderConnectionConfigForm : public TBaseEncoderConnectionConfigForm {
 public:
  TBaseBassEncEncoderConnectionConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                          Ref<IInterface> object, void* data,
                                          const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();

 protected:
  void LoadValues(IConfigValues& values) override;
  void SaveValues(IConfigValues& values) override;
  QGroupBox* ServerGroup() const { return gbServer_; }
  QGroupBox* SettingsGroup() const { return gbSettings_; }
  QGroupBox* MetadataGroup() const { return gbMetadata_; }
  QLabel* HostLabel() const { return lblHostname_; }

 private:
  void ShowMimeType();

  QGroupBox* gbServer_;
  QGroupBox* gbSettings_;
  QGroupBox* gbMetadata_;
  QLabel* lblHostname_;
  QComboBox* cbFormat_;
  QComboBox* cbBitrate_;
  QComboBox* cbMode_;
  QLineEdit* edMimeType_;
  QLabel* lblMimeType_;
  std::vector<int> fFormats;  // the allowed formats, in the box's order
};

class TBaseShoutcastEncoderConnectionConfigForm : public TBaseBassEncEncoderConnectionConfigForm {
 public:
  TBaseShoutcastEncoderConnectionConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                            Ref<IInterface> object, void* data,
                                            const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();

 protected:
  void LoadValues(IConfigValues& values) override;
  void SaveValues(IConfigValues& values) override;

 private:
  QListWidget* clbIncludeItemTypes_;
  QComboBox* cbCharset_;
};

class TShoutcastEncoderConnectionConfigForm : public TBaseShoutcastEncoderConnectionConfigForm {
 public:
  TShoutcastEncoderConnectionConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                        Ref<IInterface> object, void* data,
                                        const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();
};

class TIcecastEncoderConnectionConfigForm : public TBaseShoutcastEncoderConnectionConfigForm {
 public:
  TIcecastEncoderConnectionConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                      Ref<IInterface> object, void* data,
                                      const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();
};

class TInternalServerEncoderConnectionConfigForm : public TBaseBassEncEncoderConnectionConfigForm {
 public:
  TInternalServerEncoderConnectionConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                             Ref<IInterface> object, void* data,
                                             const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();
};

class TAircheckEncoderConnectionConfigForm : public TBaseEncoderConnectionConfigForm {
 public:
  TAircheckEncoderConnectionConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                       Ref<IInterface> object, void* data,
                                       const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();
  // "Change...": the file-encoder dialog on the dialog's copy, then its summary.
  void ChangeFormatClick();
  // "...": makes the folder typed so far, so that the chooser opens in it, then lets the user
  // pick one.
  void BrowseDirectoryClick();

 protected:
  void LoadValues(IConfigValues& values) override;
  void SaveValues(IConfigValues& values) override;

 private:
  QLabel* lblFormat_;
  QLineEdit* edDirectory_;
  Ref<IFileEncoderSettings> fSettings;  // the dialog's copy
};

class TLocalAudioEncoderConnectionConfigForm : public TBaseEncoderConnectionConfigForm {
 public:
  TLocalAudioEncoderConnectionConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                         Ref<IInterface> object, void* data,
                                         const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();

 protected:
  void LoadValues(IConfigValues& values) override;
  void SaveValues(IConfigValues& values) override;

 private:
  QComboBox* cbPlaybackDevice_;
  QStringList fDeviceIDs;
};

}  // namespace velora
