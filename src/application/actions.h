// Actions: one executable step the user configures once and the system runs later (play a file,
// switch automation, send a command ...). Actions live in action lists, which run them in order,
// either on the caller's thread or on the instance's own execution thread. These are the
// interfaces every layer names; the list and the base of the action kinds live in the playlist
// model library.
#pragma once

#include <QString>

#include "framework/enum_helpers.h"
#include "framework/serializable_list.h"
#include "framework/serializable_object.h"

namespace velora {

VELORA_ENUM(TActionOption, "ao", (aoUseVariables, aoConfirmationDialog),
            ("Enable substitution of variables", "Show confirmation dialog when run manually"))
using TActionOptions = TSet<TActionOption>;

class IAction : public virtual ISerializable {
public:
  static constexpr const char* IID = "{9B7C20A6-80BC-43AB-8508-B1F6ED98E38B}";

  virtual QString GetCaption() = 0;
  // Runs the action now, on the calling thread. iPlaylist is the playlist used when the action's
  // own Playlist is -1; iTimeOffset (seconds) is added to the action's own TimeOffset. Failures
  // reach the caller as exceptions.
  virtual void Execute(int iPlaylist, int iTimeOffset) = 0;
  // Runs a copy of the action on the instance's execution thread and returns at once.
  virtual void ExecuteAsync(int iDefaultPlaylist, int iTimeOffset) = 0;
  virtual QString GetTitle() = 0;
  virtual void SetTitle(const QString& iValue) = 0;
  virtual int GetTimeOffset() = 0;
  virtual void SetTimeOffset(int iValue) = 0;
  virtual int GetPlaylist() = 0;
  virtual void SetPlaylist(int iValue) = 0;
  virtual TActionOptions GetOptions() = 0;
  virtual void SetOptions(TActionOptions iValue) = 0;
  // A new action of the same class with the same stored state.
  virtual Ref<IAction> CloneAsAction() = 0;
};

// An action that runs only after an earlier action of its list has failed.
class IEmergencyAction : public virtual IAction {
public:
  static constexpr const char* IID = "{C8FE9B7B-898B-4FDA-8A7C-82AEFEBC896E}";
};

class IActionList : public virtual ISerializableList {
public:
  static constexpr const char* IID = "{FAD87D2D-108D-4C0F-87EA-B949DB7DB0A6}";

  virtual Ref<IAction> GetItem(int iIndex) = 0;
  // The captions of all actions in list order, joined by ", ".
  virtual QString GetCaptions() = 0;
  // Runs the ordinary actions in order until one fails, from then on only the emergency actions.
  // Failures are logged; the call itself does not raise for them.
  virtual void Execute(int iPlaylist, int iTimeOffset) = 0;
  // Runs a copy of the list, as it is now, on the instance's execution thread; returns at once.
  virtual void ExecuteAsync(int iDefaultPlaylist, int iTimeOffset) = 0;
  // Actions read from a file made elsewhere that the user did not allow: they stay in the list
  // (and in the file when it is saved again), but Execute and ExecuteAsync run none of them. The
  // mark is not stored with the list; copies of the list carry it.
  virtual bool GetDisabled() = 0;
  virtual void SetDisabled(bool iValue) = 0;
};

}  // namespace velora
