// The playout role's modules and its start. The playout module ("Playout") and the playlist module
// ("Playlist") both offer the role "playout"; the playlist module's presence is what gives the
// playout instance its playlists. The role's main window makes the playout instance and starts its
// engine; the operator interface that then takes over belongs to the playout user interface.
#pragma once

#include "application/module.h"

namespace velora {

class IPlayoutModule : public virtual IModule {
public:
  static constexpr const char* IID = "{F11A11D0-F769-4EBF-8B76-107EB470950A}";
};

// Its presence makes the playout instance create its playlists.
class IPlaylistModule : public virtual IModule {
public:
  static constexpr const char* IID = "{A150FF5B-F07F-4FE7-A8D0-A5060E145383}";
};

// The playout role as far as the engine goes: the playout instance, made with the window's
// values, and its start. Run initializes the instance and its engine, then hands over to
// RunOperatorInterface; while the program has no operator interface for the role, the role ends
// there with EndMessage set, and the engine is taken down again when the window goes.
class TPlayoutEngineMainWindow : public TBaseMainWindow {
public:
  TPlayoutEngineMainWindow(QString iRootFolder, QString iMode, QString iIconText, QString iInstanceName);
  ~TPlayoutEngineMainWindow() override;

  static const TMainWindowClass& WindowClass();
  void Run(const Ref<IStrings>& iArguments) override;

protected:
  // Runs the role's windows until they close, once the engine is up.
  virtual void RunOperatorInterface();
};

class TPlayoutModule : public TModule, public virtual IPlayoutModule {
public:
  using TModule::TModule;
  static const TClassInfo& ClassInfo();
  static const TModuleClass& ModuleClass();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
};

class TPlaylistModule : public TModule, public virtual IPlaylistModule {
public:
  using TModule::TModule;
  static const TClassInfo& ClassInfo();
  static const TModuleClass& ModuleClass();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
};

}  // namespace velora
