/*
 * Gives action kinds their common behaviour: persisted settings guarded by the object's lock, and
 * a run that wraps the kind's DoExecute in an update scope. A direct run happens in the caller's
 * thread, while a background run goes through a temporary one-item list that clones the action
 * first. During its work a kind can turn a playlist number into a playback control and expand its
 * texts here; both helpers reach the playout or the clock by casting the instance to the role they
 * need.
 */
#include "model/action.h"

#include "application/instance_services.h"
#include "application/placeholders.h"
#include "framework/time_values.h"
#include "model/action_list.h"

namespace velora {

TBaseAction::TBaseAction(Ref<IInstanceData> instance, Ref<IMutex> sharedLock)
    : TSerializableObject(std::move(instance), std::move(sharedLock)) {}

const TClassInfo& TBaseAction::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TBaseAction>({ClassTypeDescriptionAttribute(QStringLiteral("Action"))});
  return info;
}

const TPersistentClass& TBaseAction::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TBaseAction>(
      &TSerializableObject::PersistentClass(), [](TFieldTable<TBaseAction>& f) {
        f.XMLNodeName(QStringLiteral("Action"));
        f.String(QStringLiteral("Title"), &TBaseAction::fTitle);
        f.Integer(QStringLiteral("TimeOffset"), &TBaseAction::fTimeOffset, 0);
        f.Integer(QStringLiteral("Playlist"), &TBaseAction::fPlaylist, -1);
        f.EnumSet(QStringLiteral("Options"), &TBaseAction::fOptions, QStringLiteral("Option"));
      });
  return cls;
}

QString TBaseAction::GetCaption() { return GetObjectClassDescription(); }

void TBaseAction::Execute(int iPlaylist, int iTimeOffset) {
  TUpdateScope update(*this);
  DoExecute(iPlaylist, iTimeOffset);
}

void TBaseAction::ExecuteAsync(int iDefaultPlaylist, int iTimeOffset) {
  // A list that does not own the action leaves its owner and lock alone; the list's background
  // run copies it.
  auto list = CreateObject<TActionList>(GetInstance(), false);
  // shared_from_this requires that a Ref already holds the action, so this cannot be used on one
  // still under construction.
  list->Add(std::dynamic_pointer_cast<IAction>(shared_from_this()));
  list->ExecuteAsync(iDefaultPlaylist, iTimeOffset);
}

QString TBaseAction::GetTitle() { return GetLocked(fTitle); }
void TBaseAction::SetTitle(const QString& iValue) { SetLocked(fTitle, iValue); }
int TBaseAction::GetTimeOffset() { return GetLocked(fTimeOffset); }
void TBaseAction::SetTimeOffset(int iValue) { SetLocked(fTimeOffset, iValue); }
int TBaseAction::GetPlaylist() { return GetLocked(fPlaylist); }
void TBaseAction::SetPlaylist(int iValue) { SetLocked(fPlaylist, iValue); }
TActionOptions TBaseAction::GetOptions() { return GetLocked(fOptions); }
void TBaseAction::SetOptions(TActionOptions iValue) { SetLocked(fOptions, iValue); }

// Throws instead of returning null, which lets TActionList::ExecuteChecked record a failed copy as
// that action's error.
Ref<IAction> TBaseAction::CloneAsAction() {
  auto action = std::dynamic_pointer_cast<IAction>(Clone());
  if (!action) throw EIntfCastError();
  return action;
}

Ref<IPlayoutInstance> TBaseAction::GetPlayoutInstance() {
  auto playout = Supports<IPlayoutInstance>(GetInstance());
  if (!playout) throw EMessage(QStringLiteral("No playout instance."));
  return playout;
}

Ref<IPlaybackControl> TBaseAction::ResolvePlaybackControl(int iDefaultPlaylist) {
  int index = GetPlaylist();
  if (index == -1) index = iDefaultPlaylist;
  Ref<IPlayoutInstance> playout = GetPlayoutInstance();
  // Only the upper bound is tested here. With Playlist -1 and a default of 2, index is 2 and the
  // playout needs at least three controls.
  if (index >= playout->GetPlaybackControlCount()) throw EMessage(QStringLiteral("Invalid playlist %1").arg(index));
  return playout->GetPlaybackControl(index);  // refuses a negative index
}

QString TBaseAction::ExpandVariables(const QString& iText, int iTimeOffset, bool iForce) {
  // Options and offset are read together in one short read scope, which closes before the clock is
  // asked and the text is expanded.
  int32_t ownOffset = 0;
  {
    TReadScope read(*this);
    if (!iForce && !fOptions.Contains(aoUseVariables)) return iText;
    ownOffset = fTimeOffset;
  }
  auto* services = dynamic_cast<IInstanceServices*>(GetInstance().get());
  const TDateTime now = services ? services->FakeNow() : LocalNow();
  // The offsets are added as doubles, so two large integers cannot overflow. A passed offset of 10
  // and an own offset of -3 give a time 7 seconds ahead.
  const TDateTime time = now + TimeValueToDateTime(double(iTimeOffset) + double(ownOffset));
  return ExpandPlaceholders(iText, GetInstance(), nullptr, 0, time, QString());
}

}  // namespace velora
