// The pages of the item properties dialog that edit plain item properties: General (every item),
// Attributes (every item, while the feature is on), Audio File, Stream and Live Feed.
#pragma once

#include "editors/item/edit_playlist_item_form.h"

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace velora {

class TEditAttributesForm;

// Edits what any item has. It mixes direct writes with values kept until DoSave, so check which
// kind a field is before changing its handler.
class TGeneralEditPlaylistItemPageForm : public TBaseEditPlaylistItemPageForm {
 public:
  TGeneralEditPlaylistItemPageForm(QWidget* owner, Ref<IInstanceData> instance);
  ~TGeneralEditPlaylistItemPageForm() override;
  static const TClassInfo& ClassInfo();
  bool SupportsItem(const Ref<IPlaylistItem>& item, const Ref<ISerializable>& metadata) override;
  // Refreshes the shown duration when the item changes while the page is open.
  void ItemChange(int details) override;

  // Icon "Select..." with this file, as if chosen in the picture dialog (Shift: embed it).
  void SelectIconFile(const QString& fileName, bool shift);

 protected:
  void DoLoad() override;
  void DoSave() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The only place that assigns fColor after construction, so swatch and value cannot drift apart.
  void ShowColor(TColor color);
  void UpdateIconDisplay();
  // Brings a typed duration into the standard format when the field is left.
  void DurationExit();

  QLineEdit *edTitle, *edArtist, *edDuration, *edEndType, *edDatabaseID, *edExternalID;
  QComboBox* cbItemType;
  QPlainTextEdit* memComment;
  QLabel* pnlColor;
  QPushButton *btnColorSelect, *btnColorClear;
  QLabel *pnlIcon, *imgIcon;
  QPushButton *btnIconSelect, *btnIconClear;
  // The color DoSave will write; kColorNone stands for "not set".
  TColor fColor = kColorNone;
  // Shift state at the last mouse press on the icon button, used once the file dialog returns.
  bool fLastShift = false;
  // Duration text as last loaded; an equal text in the edit means there is nothing to save.
  QString fOriginalDurationText;
  // Base for relative icon names; empty when there are no services.
  QString fIconFolder;
  // True while DoLoad fills the widgets.
  bool fLoading = false;
  // The colour dialog's custom colours, kept in the preferences.
  QStringList fCustomColors;
  // Makes the destructor write the list back; set as soon as the color dialog is opened.
  bool fCustomColorsUsed = false;
};

class TAttributesEditPlaylistItemPageForm : public TBaseEditPlaylistItemPageForm {
 public:
  TAttributesEditPlaylistItemPageForm(QWidget* owner, Ref<IInstanceData> instance);
  static const TClassInfo& ClassInfo();
  bool SupportsItem(const Ref<IPlaylistItem>& item, const Ref<ISerializable>& metadata) override;
  // The embedded editor is owned by this page as a Qt child, so the pointer must not outlive the
  // page.
  TEditAttributesForm* Editor() const { return fEditAttributesForm; }

 protected:
  void DoLoad() override;
  void DoSave() override;

 private:
  TEditAttributesForm* fEditAttributesForm = nullptr;
};

// For items that implement IFilePlaylistItem.
class TFileEditPlaylistItemPageForm : public TBaseEditPlaylistItemPageForm {
 public:
  TFileEditPlaylistItemPageForm(QWidget* owner, Ref<IInstanceData> instance);
  static const TClassInfo& ClassInfo();
  bool SupportsItem(const Ref<IPlaylistItem>& item, const Ref<ISerializable>& metadata) override;

 protected:
  void DoLoad() override;
  void DoSave() override;

 private:
  void ShowLevels();
  // Writes the measured levels to the item at once, without waiting for DoSave.
  void Analyze();
  QLineEdit *edFilename, *edBackupFilename, *edMaxAge, *edMaxAgeFilename, *edCacheFilename;
  QLineEdit *edLevelPeak, *edLevelTruePeak, *edLevelLoudness;
  QPushButton* btnRescan;
};

class TStreamEditPlaylistItemPageForm : public TBaseEditPlaylistItemPageForm {
 public:
  TStreamEditPlaylistItemPageForm(QWidget* owner, Ref<IInstanceData> instance);
  static const TClassInfo& ClassInfo();
  bool SupportsItem(const Ref<IPlaylistItem>& item, const Ref<ISerializable>& metadata) override;

 private:
  QLineEdit *edURL, *edTimeout, *edFadeIn;
  // Supplies the arrows for edTimeout and follows its number within 0 to 100.
  QSpinBox* udTimeout;
};

class TLiveFeedEditPlaylistItemPageForm : public TBaseEditPlaylistItemPageForm {
 public:
  TLiveFeedEditPlaylistItemPageForm(QWidget* owner, Ref<IInstanceData> instance);
  static const TClassInfo& ClassInfo();
  bool SupportsItem(const Ref<IPlaylistItem>& item, const Ref<ISerializable>& metadata) override;

 protected:
  void DoLoad() override;
  void DoSave() override;

 private:
  QLineEdit *edDelay, *edFadeIn;
  // Row 0 stands for record device 1.
  QComboBox* cbRecordDevice;
};

}  // namespace velora
