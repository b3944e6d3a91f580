// The mass edit dialog: one change at a time applied to every item of a selection (title,
// artist, ending, type, comment, an attribute, colour, amplification, duration, auto cue,
// loudness, normalisation, re-reading and exporting metadata). It works on a copy: OK writes the
// copy back into the selection in one update, Cancel leaves the selection as it was. Exports and
// normalisation act on the files at once.
#pragma once

#include <QDialog>
#include <QStringList>
#include <functional>

#include "framework/color.h"
#include "framework/instance_data.h"
#include "model/audio_engine.h"

class QComboBox;
class QFrame;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace velora {

class IAutoCueEngine;
class ILoudnessAnalyzer;
class IPlaylist;
class IPlaylistItem;
class TTextPlaylistTreeView;

class TMassEditItemForm : public QDialog {
 public:
  // The caller shows it modally (exec); `allowDatabaseImportExport` enables the two "Database"
  // buttons where the databases offer what they need.
  TMassEditItemForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IPlaylist> originalPlaylist,
                    bool allowDatabaseImportExport);
  ~TMassEditItemForm() override;

  // The copy the buttons work on.
  const Ref<IPlaylist>& Playlist() const { return fPlaylist; }
  // Automatic cue points of these kinds for every file item, with a progress window.
  void DoAutoCue(TCuePositionTypes iTypes);

 protected:
  // A click on the colour square chooses the colour.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  using TItemAction = std::function<void(const Ref<IPlaylistItem>& item,
                                         const Ref<IProgressIndicator>& progress)>;
  enum class TProgressKind { Silent, ClosesItself, StaysOpen };

  void LoadCommonValues();
  void AttributeNameChanged();
  // The action on every item of the copy, in order, until the indicator is cancelled; then OK
  // may be pressed.
  void RunForAllItems(TProgressKind iProgress, const TItemAction& iAction);
  // The exports: after the confirmation, one "%s: %s" line per item in a window that stays open.
  void RunExport(const std::function<QString(const Ref<IPlaylistItem>& item)>& iExport);
  void ChooseColor();
  void ResetColor();
  void ShowColor(const QColor& color);
  void AnalyzeLoudness(const Ref<IPlaylistItem>& item, const Ref<IProgressIndicator>& progress);
  void Normalize();
  void OkClick();

  Ref<IInstanceData> fInstance;
  Ref<IPlaylist> fOriginalPlaylist;
  Ref<IPlaylist> fPlaylist;
  [[maybe_unused]] bool fAllowDatabaseImportExport;
  Ref<IAutoCueEngine> fAutoCueEngine;
  Ref<ILoudnessAnalyzer> fLoudnessAnalyzer;
  TColor fChosenColor;
  QStringList fCustomColors;
  bool fCustomColorsUsed = false;

  TTextPlaylistTreeView* fTreeView;
  QLineEdit *edTitle, *edArtist, *edEndType;
  QComboBox *cbItemType, *cbAttributeName, *cbAttributeValue;
  QPlainTextEdit* memComment;
  QFrame* shColor;
  QSpinBox* edAmplification;
  QPushButton *btnApplyTitle, *btnApplyArtists, *btnApplyEndType, *btnApplyType, *btnApplyComment,
      *btnApplyAttribute, *btnResetColor, *btnApplyColor, *btnApplyAmplfication, *btnApplyDuration,
      *btnAutoCueCueIn, *btnAutoCueFadeOut, *btnAutoCueCueOut, *btnAutoCueAll, *btnLoudness,
      *btnNormalize, *btnRereadTag, *btnRereadVMD, *btnRereadDatabase, *btnExportFileTag,
      *btnExportVMD, *btnExportDatabase, *btnOK, *btnCancel;
};

}  // namespace velora
