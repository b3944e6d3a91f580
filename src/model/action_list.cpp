/*
 * Stores, copies and runs sequences of actions. A direct run clones the items under the read lock
 * and executes the clones after releasing it, changing from ordinary to emergency actions once one
 * has failed. A background run clones the whole list and gives it to the instance's services
 * inside a runner, which later calls Execute on that clone. For stored lists, a class identifier
 * is taken from the XML element, old names are translated, and the instance's factory creates the
 * item. The free functions at the end choose between a factory-made list and the plain one.
 */
#include "model/action_list.h"

#include "application/factory.h"
#include "application/instance_services.h"
#include "application/standard_actions.h"
#include "application/text_format.h"
#include "framework/error_log.h"
#include "framework/translate.h"
#include "framework/xml_document.h"

namespace velora {

TActionList::TActionList(Ref<IInstanceData> instance, bool ownsObjects)
    : TSerializableList(std::move(instance), ownsObjects) {}

const TPersistentClass& TActionList::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TActionList>(
      &TSerializableList::PersistentClass(),
      [](TFieldTable<TActionList>& f) { f.XMLNodeName(QStringLiteral("ActionList")); });
  return cls;
}

// Takes no lock itself. at() throws for an index outside the list, and a negative one becomes a
// huge size_t and is refused the same way. An item that is not an action comes back as null.
Ref<IAction> TActionList::InternalGetItem(int iIndex) const {
  return std::dynamic_pointer_cast<IAction>(fItems.at(static_cast<size_t>(iIndex)));
}

Ref<IAction> TActionList::GetItem(int iIndex) { return std::dynamic_pointer_cast<IAction>(GetListItem(iIndex)); }

QString TActionList::GetCaptions() {
  TReadScope read(*this);
  // The read scope is already open, hence InternalGetItem; items that are not actions leave no gap
  // in the joined text.
  QStringList captions;
  for (size_t i = 0; i < fItems.size(); ++i)
    if (Ref<IAction> action = InternalGetItem(int(i))) captions << action->GetCaption();
  return captions.join(QStringLiteral(", "));
}

// Drops the error text, because ExecuteChecked has already logged the failure.
void TActionList::Execute(int iPlaylist, int iTimeOffset) { ExecuteChecked(iPlaylist, iTimeOffset); }

std::optional<QString> TActionList::ExecuteChecked(int iPlaylist, int iTimeOffset) {
  // Copies taken under the read bracket: each copy has a lock of its own, so neither the list nor
  // its actions are held while a slow action (a stream, a wait, a remote call) runs. An action
  // that cannot be copied fails at its turn like one that fails to run.
  struct TStep {
    Ref<IAction> action;  // the copy, or the listed action when it could not be copied
    bool emergency = false;
    std::optional<QString> copyError;
  };
  std::vector<TStep> steps;
  {
    TReadScope read(*this);
    // A disabled list returns the same empty result as a run without errors, so the caller cannot
    // tell the two apart.
    if (fDisabled) return std::nullopt;
    steps.reserve(fItems.size());
    for (size_t i = 0; i < fItems.size(); ++i) {
      Ref<IAction> action = InternalGetItem(int(i));
      if (!action) continue;
      // The emergency mark is read from the listed action before cloning, so it is known even when
      // the copy fails.
      TStep step{action, Supports<IEmergencyAction>(action) != nullptr, std::nullopt};
      try {
        step.action = action->CloneAsAction();
      } catch (const std::exception& e) {
        step.copyError = ErrorText(e);
      }
      steps.push_back(std::move(step));
    }
  }
  std::optional<QString> firstError;
  for (const TStep& step : steps) {
    const bool failed = firstError.has_value();
    // Ordinary steps run until the first failure, emergency steps only after it. For A, E1, B, E2
    // with E1 and E2 as emergency actions and B failing, A and B run, E1 is passed over because
    // nothing had failed yet, and E2 runs.
    if (step.emergency != failed) continue;
    QString error;
    if (step.copyError) {
      error = *step.copyError;
    } else {
      try {
        step.action->Execute(iPlaylist, iTimeOffset);
        // Success goes straight to the next step; everything below the try block is reached only
        // with an error text.
        continue;
      } catch (const std::exception& e) {
        error = ErrorText(e);
      } catch (...) {
        error = QStringLiteral("Unknown error");
      }
    }
    LogToInstance(GetInstance(), lcError, FillS(Tr("Error executing action %s: %s"), {step.action->GetCaption(), error}));
    CreateBugReport(GetInstance());
    // A failing emergency action is logged too, but the caller still gets the error that started
    // the emergency.
    if (!firstError) firstError = error;
  }
  return firstError;
}

void TActionList::ExecuteAsync(int iDefaultPlaylist, int iTimeOffset) {
  Ref<IActionList> copy;
  {
    TReadScope read(*this);
    // Checked before cloning, so an empty or disabled list costs no copy and needs no services
    // from the instance.
    if (fItems.empty() || fDisabled) return;
    copy = std::dynamic_pointer_cast<IActionList>(CloneList());
  }
  if (!copy) throw EIntfCastError();
  auto* services = dynamic_cast<IInstanceServices*>(GetInstance().get());
  if (!services) throw EAssertionFailed(QStringLiteral("The instance cannot run actions in the background"));
  services->ExecuteAsync(CreateObject<TActionRunner>(GetInstance(), iTimeOffset, iDefaultPlaylist, std::move(copy)));
}

void TActionList::DoAssign(TSerializableObject& source, bool copy) {
  TSerializableList::DoAssign(source, copy);
  // A copy of actions that may not run may not run either.
  if (auto* other = dynamic_cast<TActionList*>(&source)) fDisabled = other->fDisabled;
}

TSerializableItemClasses TActionList::GetItemClasses() { return {}; }

Ref<ISerializable> TActionList::CreateItem(const TSerializableItemClasses&, const QString& classID) {
  // The factory's action classes, asked at each item so that kinds registered later count too.
  Ref<IInterface> object =
      CreateInstanceByClassID(FactoryOf(GetInstance()).GetClasses(QString::fromLatin1(IAction::IID)), GetInstance(), classID);
  auto action = std::dynamic_pointer_cast<IAction>(object);
  // A class that the factory can create but that is not an action is refused here, not stored as
  // an item.
  if (!action) throw EIntfCastError();
  return action;
}

// An element <Action Class="X"> and an older element <X> both yield "X".
QString TActionList::GetClassNameFromXML(const Ref<ISXMLNode>& node) {
  const QString name = node->GetNodeName();
  return name == QLatin1String("Action") ? node->GetAttribute(QStringLiteral("Class")) : name;
}

void TActionList::TranslateClassName(QString& className) {
  // The base translates first, so a name it produces is still matched against the old encoder
  // names below.
  TSerializableList::TranslateClassName(className);
  static const QStringList kOldEncoderActions = {
      QStringLiteral("EncoderLiveFeedEnable"),  QStringLiteral("EncoderLiveFeedDisable"),
      QStringLiteral("EncoderMicInputEnable"),  QStringLiteral("EncoderMicInputDisable"),
      QStringLiteral("EncoderLineInputEnable"), QStringLiteral("EncoderLineInputDisable")};
  if (kOldEncoderActions.contains(className)) className = QStringLiteral("EncoderSwitchInput");
}

TActionRunner::TActionRunner(Ref<IInstanceData> instance, int iTimeOffset, int iDefaultPlaylist,
                             Ref<IActionList> iActionList)
    : TInstanceObject(std::move(instance)),
      fActionList(std::move(iActionList)),
      fDefaultPlaylist(iDefaultPlaylist),
      fTimeOffset(iTimeOffset) {}

void TActionRunner::Run() { fActionList->Execute(fDefaultPlaylist, fTimeOffset); }

IFactory* InstanceFactory(const Ref<IInstanceData>& instance) {
  // The cast of an empty instance gives null as well, so callers need no check of their own.
  auto holder = dynamic_cast<IFactoryHolder*>(instance.get());
  return holder ? holder->GetFactory() : nullptr;
}

Ref<IActionList> NewActionList(const Ref<IInstanceData>& instance, IFactory* factory) {
  if (factory) return factory->CreateActionList();
  return CreateObject<TActionList>(instance);
}

Ref<IActionList> NewActionList(const Ref<IInstanceData>& instance) {
  return NewActionList(instance, InstanceFactory(instance));
}

}  // namespace velora
