// The user-interface pages of the instance: the cue editor (favourite marker types, options and
// waveform display) and the default folders of the file dialogs.
#pragma once

#include "framework/command_words.h"
#include "gui/config_page_form.h"
#include "gui/playout_gui_options.h"

class QListWidget;
class QTreeWidget;

namespace velora {

// The waveform options the cue editor page shows and writes (not Visible, Titles, Seeking and
// ReadOnly) and their defaults there.
inline constexpr TWaveformOptions kCueEditorWaveformOptions = TWaveformOptions::FromBits(0x37FE);
inline constexpr TWaveformOptions kDefaultCueEditorWaveformOptions = TWaveformOptions::FromBits(0x3774);

class TCueEditorConfigPageForm : public TBaseConfigPageForm {
 public:
  TCueEditorConfigPageForm(QWidget* owner, Ref<IInstanceData> instance, bool runtime);
  static const TClassInfo& ClassInfo();
  static QString GetPath();
  void SavePermanently() override;

 private:
  QListWidget* clbFavoriteMarkers;
  QListWidget* clbOptions;
  QListWidget* clbWaveformOptions;
};

class TDefaultDirectoriesConfigPageForm : public TBaseConfigPageForm {
 public:
  TDefaultDirectoriesConfigPageForm(QWidget* owner, Ref<IInstanceData> instance, bool runtime);
  static const TClassInfo& ClassInfo();
  static QString GetPath();
  void SavePermanently() override;
  QTreeWidget* Directories() const { return vstDirectories; }

 private:
  QTreeWidget* vstDirectories;
  class TFolderEditLink* fEditLink;
};

}  // namespace velora
