/*
 * Answers database requests by calling routines in a loaded script and turning the results back
 * into native objects. DoConnect builds the script and puts it in fScript; from then on a request
 * asks Has whether the routine exists and hands its arguments to Call, which applies the time
 * limit and gives back forgotten locks. Optional routines that are missing lead to a neutral
 * answer, while creating and saving an item insist on theirs. Items and lists coming out of the
 * script pass through Claim before they are returned. Call uses fScript without a test of its own,
 * so a Has that succeeded must come first.
 */
#include "scripting/script_database.h"

#include <QFileInfo>

#include "application/factory.h"
#include "application/instance_services.h"
#include "application/text_format.h"
#include "framework/class_attributes.h"
#include "framework/translate.h"
#include "model/playlist.h"
#include "scripting/api_binding.h"
#include "scripting/notification_scripts.h"
#include "scripting/script_folders.h"
#include "scripting/script_locks.h"

namespace velora::scripting {

namespace {

using script::Value;

Value TextValue(const QString& iText) { return script::MakeStr(iText.toStdString()); }

}  // namespace

TScriptDatabase::TScriptDatabase(Ref<IInstanceData> instance)
    : TBaseAutoLockingDatabase(instance), fTimeLimitMs(ConfiguredScriptTimeLimit(instance)) {}

// Shut down here, while this class's overrides still exist: from a base destructor a virtual call
// would no longer reach DoDisconnect.
TScriptDatabase::~TScriptDatabase() { ShutDownDatabase(); }

const TClassInfo& TScriptDatabase::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TScriptDatabase>(
      {ClassIDAttribute(QStringLiteral("Script")), ClassDescriptionAttribute(QStringLiteral("Script"))});
  return info;
}

const TPersistentClass& TScriptDatabase::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TScriptDatabase>(
      &TBaseDatabase::PersistentClass(),
      [](TFieldTable<TScriptDatabase>& f) { f.String(QStringLiteral("Filename"), &TScriptDatabase::fFilename); });
  return cls;
}

QString TScriptDatabase::GetFilename() { return GetLocked(fFilename); }
void TScriptDatabase::SetFilename(const QString& iValue) { ChangeSetting(fFilename, iValue); }

// For the file name "news.pas" this is "script:news.pas". It follows the current setting, and
// nothing here renames items that were claimed under an earlier file name.
QString TScriptDatabase::GetUniqueID() { return QStringLiteral("script:") + GetFilename(); }
QString TScriptDatabase::GetDefaultCaption() { return QStringLiteral("Script (") + GetFilename() + QStringLiteral(")"); }

bool TScriptDatabase::Has(const QString& iName, bool iRequired) {
  if (!fScript) {
    if (iRequired) throw EMessage(Tr("Script not loaded."));
    return false;
  }
  if (fScript->HasRoutine(iName)) return true;
  if (iRequired) throw EMessage(FillS(Tr("Missing function or procedure: %s"), {iName}));
  return false;
}

// The deadline is worked out afresh for each call, so a limit of 5000 ms gives every routine its
// own five seconds; a limit of zero or less clears the deadline left by the call before.
Value TScriptDatabase::Call(const QString& iName, std::vector<Value> iArgs) {
  if (fTimeLimitMs > 0) fScript->RunOptions.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(fTimeLimitMs);
  else fScript->RunOptions.deadline.reset();
  Value result;
  TScriptLockScope locks;
  // The error is kept rather than raised at once, so that leftover locks are released and reported
  // first, for a failed call as well as a good one.
  std::optional<script::RunError> error = fScript->CallRoutine(iName, std::move(iArgs), &result);
  locks.ReleaseAndReport(GetInstance(), fFilename);
  if (error) RaiseRunError(*error, fTimeLimitMs);
  return result;
}

// A null item is let through, so callers can pass on whatever the script returned.
void TScriptDatabase::Claim(const Ref<IPlaylistItem>& iItem) {
  if (iItem) iItem->SetDatabase(GetUniqueID());
}

void TScriptDatabase::ClaimAll(const Ref<IPlaylist>& iList) {
  for (int i = 0, n = iList->GetCount(); i < n; ++i) Claim(iList->GetItem(i));
}

void TScriptDatabase::FreeScript() { fScript.reset(); }

// The new script stays in a local variable until its main block has run; a failure on the way
// leaves fScript empty and passes the exception on to the caller.
void TScriptDatabase::DoConnect() {
  FreeScript();
  const Ref<IInstanceData> instance = GetInstance();
  const QString name = fFilename;
  try {
    if (name.isEmpty()) throw EMessage(Tr("File name is not specified"));
    const QString file = ResolveScriptFile(instance, name);
    // A missing file fails the folder check too, because it has no real path. The test for
    // existence keeps it from being reported as outside the folders and lets it go on to
    // LoadFromFile.
    if (!IsScriptFileAllowed(instance, file) && QFileInfo::exists(file)) {
      const QString text = FillS(Tr("Script %s is outside the allowed folders"), {file});
      LogSystem(lcWarning, text);
      throw EMessage(text);
    }
    Ref<TVeloraScript> script = TVeloraScript::Create(instance, nullptr);
    IInstanceServices* services = ServicesOfInstance(instance);
    // Included files must pass the same folder check as the script itself. The lambda holds its
    // own reference to the instance, because the rule stays with the script after this method
    // returns.
    script->SetIncludeRule(services ? services->GetRootFolder() : QString(), [instance](const std::string& included) {
      return IsScriptFileAllowed(instance, QString::fromStdString(included));
    });
    script->LoadFromFile(file);
    // Has to come before Compile, so that a file made up of procedures alone compiles too.
    AppendEmptyMainBlock(*script);
    script->Compile();
    // Set after compiling, so only the main block's run counts against the limit.
    if (fTimeLimitMs > 0) script->RunOptions.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(fTimeLimitMs);
    RunReleasingLocks(instance, name, [&] { script->Execute(); });
    fScript = script;
  } catch (const std::exception& e) {
    LogSystem(lcError, FillS(Tr("Error compiling database script %s: %s"), {name, DatabaseErrorText(e)}));
    FreeScript();
    throw;
  }
  // Outside the try block: an error in "Connect" is not logged as a compile error and does not
  // free the script here.
  if (Has(QStringLiteral("Connect"), false)) Call(QStringLiteral("Connect"));
}

// An error in the script's "Disconnect" is logged and goes no further, so the script is freed
// either way.
void TScriptDatabase::DoDisconnect() {
  if (!fScript) return;
  try {
    if (Has(QStringLiteral("Disconnect"), false)) Call(QStringLiteral("Disconnect"));
  } catch (const std::exception& e) {
    // The script goes all the same.
    LogSystem(lcError, DatabaseErrorText(e));
  }
  FreeScript();
}

// A script without "ConnectionAlive" counts as alive, and so does a database with no script
// loaded, since Has then returns false as well.
bool TScriptDatabase::IsConnectionAlive() {
  if (!Has(QStringLiteral("ConnectionAlive"), false)) return true;
  return Call(QStringLiteral("ConnectionAlive")).i != 0;
}

// The routine is called for whatever it does in the script; its result is ignored.
void TScriptDatabase::DoIdle() {
  if (Has(QStringLiteral("IsConnected"), false)) Call(QStringLiteral("IsConnected"));
}

TDatabaseCapabilities TScriptDatabase::GetCapabilities() {
  // Held to the end of the method, so that the state test and the call belong together.
  TUpdateScope update(*this);
  if (fState != TDatabaseState::dsConnected || !Has(QStringLiteral("GetCapabilities"), false)) return {};
  const Value set = Call(QStringLiteral("GetCapabilities"));
  // Element n of the script's set becomes bit n: a set holding 0 and 3 gives 1 + 8 = 9. A value
  // without a set object leaves all bits clear. The order of the script's set elements must
  // therefore match the bits FromBits expects.
  uint32_t bits = 0;
  if (set.o)
    for (int n = 0; n < 32; ++n)
      if (static_cast<const script::SetObj*>(set.o)->b[n]) bits |= 1u << n;
  return TDatabaseCapabilities::FromBits(bits);
}

void TScriptDatabase::DoExecuteSQL(const QString& iSQL) {
  if (Has(QStringLiteral("ExecuteSQL"), false)) Call(QStringLiteral("ExecuteSQL"), {TextValue(iSQL)});
}

Ref<IPlaylistItem> TScriptDatabase::DoCreatePlaylistItem(const QString& iID) {
  // The required check gives the caller a message naming the missing routine before anything is
  // called.
  Has(QStringLiteral("CreatePlaylistItem"), true);
  const Ref<IPlaylistItem> item = NativeOf<IPlaylistItem>(Call(QStringLiteral("CreatePlaylistItem"), {TextValue(iID)}));
  Claim(item);
  return item;
}

void TScriptDatabase::DoSavePlaylistItem(const Ref<IPlaylistItem>& iItem) {
  Has(QStringLiteral("SavePlaylistItem"), true);
  Call(QStringLiteral("SavePlaylistItem"), {InterfaceValue(iItem)});
}

Ref<IPlaylist> TScriptDatabase::DoGetPlaylist(TDateTime iSlot, int iSubPlaylist) {
  (void)iSubPlaylist;
  // The list is created here and the script only fills it, so without the routine the caller gets
  // an empty list, not null. Claiming has to wait until the call has filled it.
  const Ref<IPlaylist> list = FactoryOf(GetInstance()).CreatePlaylist();
  if (Has(QStringLiteral("GetPlaylist"), false)) {
    Call(QStringLiteral("GetPlaylist"), {InterfaceValue(list), Value::Float(iSlot)});
    ClaimAll(list);
  }
  return list;
}

Ref<IDatabaseSearchHandler> TScriptDatabase::DoSearchItems(const QString& iText, TDatabaseSearchFields iFields,
                                                           const Ref<IPlaylist>& iResult) {
  (void)iFields;
  // Hits go into a list of their own first, so that only the items found now are claimed, not
  // those iResult may already hold.
  const Ref<IPlaylist> found = FactoryOf(GetInstance()).CreatePlaylist();
  if (Has(QStringLiteral("SearchItems"), false)) {
    Call(QStringLiteral("SearchItems"), {TextValue(iText), InterfaceValue(found)});
    ClaimAll(found);
    if (iResult) iResult->Append(found, true);
  }
  // The search is already complete at this point; the handler is returned in every case, also when
  // the script has no "SearchItems".
  return CreateObject<TSyncDatabaseSearchHandler>(GetInstance());
}

void TScriptDatabase::DoFillDatabaseTree(const Ref<IDatabaseTree>& iTree, uint32_t iParent,
                                         const TDatabaseNodeData& iData) {
  if (!Has(QStringLiteral("FillDatabaseTree"), false)) return;
  const Ref<IInterface> self = std::dynamic_pointer_cast<IInterface>(shared_from_this());
  // The arguments are matched by position, so their order here is what a script's
  // "FillDatabaseTree" must declare. The tree is filled by the script through the object passed
  // in.
  Call(QStringLiteral("FillDatabaseTree"),
       {InterfaceValue(iTree), Value::Int(iParent), InterfaceValue(self), Value::Int(iData.NodeType), TextValue(iData.Caption),
        Value::Float(iData.Duration), Value::Int(iData.ExpectChildren ? 1 : 0), TextValue(iData.Data)});
}

Ref<IPlaylistItem> TScriptDatabase::DoReverseLookup(const QString& iFilename) {
  if (!Has(QStringLiteral("ReverseLookup"), false)) return nullptr;
  const Ref<IPlaylistItem> item = NativeOf<IPlaylistItem>(Call(QStringLiteral("ReverseLookup"), {TextValue(iFilename)}));
  Claim(item);
  return item;
}

}  // namespace velora::scripting
