// The core GUI module ("CoreGUI"): the module through which the operator interface's pluggable
// windows reach the factory (helper windows such as the remote control console, the role
// "config"), the owner of the instance's peak-data cache, which the waveforms and the peak
// analyzers share, and of the album-art cache, and the one that declares the pre-listen outputs of the editors and lists the
// text commands the GUI windows accept. It is also the one that asks the user before code or
// actions from elsewhere are let into the program.
#pragma once

#include <mutex>

#include "application/external_code.h"
#include "application/module.h"
#include "engine/tags/album_art_service.h"
#include "model/peak_data_service.h"

namespace velora {

struct TPlayoutConfig;

class TCoreGUIModule : public TModule,
                       public virtual IPeakDataServiceProvider,
                       public virtual IAlbumArtServiceProvider,
                       public virtual IExternalCodeConsent,
                       public virtual IExternalActionsConsent {
 public:
  using TModule::TModule;
  static const TClassInfo& ClassInfo();
  static const TModuleClass& ModuleClass();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

  // Registers the classes, then the pre-listen outputs "CueEditor", "PFLScreenObject" and
  // "MixEditor" (falling back to the default pre-listen output).
  void Initialize() override;
  // Lets the peak-data cache go.
  void Finalize() override;
  // The text commands of the editors, playlist and player windows and the browser host, for the
  // instance's playlists and players as configured.
  Ref<IStrings> GetCommandList() override;

  // Made on first use, so that a program that never draws a waveform opens no cache file.
  Ref<IPeakDataService> GetPeakDataService() override;
  // Made on first use as well; making it prunes the cache.
  Ref<IAlbumArtService> GetAlbumArtService() override;

  // Both questions are put in a confirmation box (default No) naming the source and what it
  // brings. Without somebody to answer (no widgets application, a call off the GUI thread, the
  // offscreen platform without a TOffscreenAnswerer) the answer is no, at once.
  bool AllowExternalCode(const QString& iSource, const QStringList& iFiles) override;
  bool AllowExternalActions(const QString& iSource, const QStringList& iActions) override;

 private:
  std::mutex fPeakDataLock;
  Ref<IPeakDataService> fPeakDataService;  // under fPeakDataLock
  Ref<IAlbumArtService> fAlbumArtService;  // under fPeakDataLock
};

// The window class the module declares for the role "tag" (the file tagger). The tagger's window
// sits above this library, with the browser host; until the program puts it in place
// (SetTagRoleWindowClass, in main() before the start-up) the role ends with the message that no
// module offers it.
const TMainWindowClass& TagRoleWindowClass();
void SetTagRoleWindowClass(const TMainWindowClass& windowClass);

// The GUI text commands for playlists and players laid out as `config` says: editors, then per
// playlist its own commands followed by those of its players, then the browser host's.
QStringList GUICommandList(const TPlayoutConfig& config);

// Nobody sees a box on the offscreen platform (tests, benchmarks, runs without a display), so a
// question there would wait for ever: the module asks there only while one of these exists,
// held by whatever answers the boxes itself (a test's responder).
class TOffscreenAnswerer {
 public:
  TOffscreenAnswerer();
  ~TOffscreenAnswerer();
  TOffscreenAnswerer(const TOffscreenAnswerer&) = delete;
  TOffscreenAnswerer& operator=(const TOffscreenAnswerer&) = delete;
  static bool Present();
};

}  // namespace velora
