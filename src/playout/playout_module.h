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
// values, and its start. Run initializes the instance, asks BeforeEngineStart whether the role goes
// on, starts the engine and then hands over to RunOperatorInterface; while the program has no
// operator interface for the role, the role ends there with EndMessage set, and the engine is taken
// down again when the window goes.
class TPlayoutEngineMainWindow : public TBaseMainWindow {
public:
  TPlayoutEngineMainWindow(QString iRootFolder, QString iMode, QString iIconText, QString iInstanceName);
  ~TPlayoutEngineMainWindow() override;

  static const TMainWindowClass& WindowClass();
  void Run(const Ref<IStrings>& iArguments) override;

protected:
  // Everything that must happen before the engine starts (the operator interface checks that no
  // other process runs on the root folder and puts up its splash screen). False ends the role at
  // once: the engine never starts.
  virtual bool BeforeEngineStart() { return true; }
  // Runs the role's windows until they close, once the engine is up.
  virtual void RunOperatorInterface();
};

// The window class both playout modules declare for the role "playout". It is the engine-only
// window until the program puts its operator interface in its place (SetPlayoutRoleWindowClass, in
// main() before the start-up), so that the engine library never needs to know the windows above it
// while the role stays declared by the modules that own it.
const TMainWindowClass& PlayoutRoleWindowClass();
// Makes the role run `windowClass` from now on; called on the main thread before any start-up.
void SetPlayoutRoleWindowClass(const TMainWindowClass& windowClass);

// The forms (configuration pages) of the windows above the engine that the playout module gives
// the factory besides its own classes: none until the program hands them over
// (SetPlayoutModuleForms, in main() before the start-up), for the same reason as the role's window
// class. They come with the playout module, so a program or instance without it shows none of them.
const std::vector<TModuleAttribute>& PlayoutModuleForms();
// Called on the main thread before any start-up; replaces the forms handed over before.
void SetPlayoutModuleForms(std::vector<TModuleAttribute> forms);

class TPlayoutModule : public TModule, public virtual IPlayoutModule {
public:
  using TModule::TModule;
  static const TClassInfo& ClassInfo();
  static const TModuleClass& ModuleClass();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  // Registers the module's own classes, then the forms handed over (PlayoutModuleForms).
  void Initialize() override;
};

class TPlaylistModule : public TModule, public virtual IPlaylistModule {
public:
  using TModule::TModule;
  static const TClassInfo& ClassInfo();
  static const TModuleClass& ModuleClass();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
};

}  // namespace velora
