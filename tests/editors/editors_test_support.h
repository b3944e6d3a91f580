// A real instance for the editors' windows: the core module and the core GUI module (and the
// playlist files when asked for) over a root folder that may outlive it, so that a second
// instance on the same folder stands for the program's next start.
#pragma once

#include <QApplication>
#include <QDir>
#include <QResizeEvent>
#include <QString>

#include "application/instance_data.h"
#include "editors/core_gui_module.h"
#include "editors/item/mixdown_form.h"
#include "editors/item/multi_item_editor.h"
#include "engine/bass_audio_module.h"
#include "exchange/exchange_module.h"
#include "model/core_module.h"

namespace velora::test {

inline const TModuleClassList& CoreGUIClasses() {
  static const TModuleClassList classes{&TCoreModule::ModuleClass(), &TCoreGUIModule::ModuleClass()};
  return classes;
}

inline const TModuleClassList& CoreGUIWithFilesClasses() {
  static const TModuleClassList classes{&TCoreModule::ModuleClass(), &TCoreGUIModule::ModuleClass(),
                                        &TPlaylistFilesModule::ModuleClass()};
  return classes;
}

// With the audio engine: its dialogs, the mixdown module and window.
inline const TModuleClassList& AudioGUIClasses() {
  static const TModuleClassList classes{&TCoreModule::ModuleClass(), &TBassAudioModule::ModuleClass(),
                                        &TMixdownModule::ModuleClass(), &TCoreGUIModule::ModuleClass()};
  return classes;
}

class TGUIInstance {
 public:
  explicit TGUIInstance(const QString& root, const TModuleClassList& classes = CoreGUIClasses()) {
    QDir().mkpath(root + QStringLiteral("/config"));
    instance = TInstanceData::Create(root, kAllInstanceConfigParts, {}, {}, &classes);
    instance->Initialize();
  }
  ~TGUIInstance() { instance->Finalize(); }
  TGUIInstance(const TGUIInstance&) = delete;
  TGUIInstance& operator=(const TGUIInstance&) = delete;

  Ref<TInstanceData> instance;
};

// A hidden widget hears of its new size only when shown; the multi-item editor is told at once,
// its lanes laneWidth pixels wide.
inline void SetLaneWidth(TMultiWaveformEditor& editor, int laneWidth, int height) {
  const QSize old = editor.size();
  editor.resize(laneWidth + editor.width() - editor.TotalWidth(), height);
  QResizeEvent event(editor.size(), old);
  QApplication::sendEvent(&editor, &event);
}

}  // namespace velora::test
