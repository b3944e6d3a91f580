/*
 * Supplies the global routines that scripts call to reach the instance they run in. OnCreate adds
 * the declaration units to a script, and OnCompile then declares each routine as a Pascal-style
 * header paired with a lambda that reads its arguments by position and returns a wrapped result.
 * The lambdas hold the instance and look up services when the script calls them, so a missing role
 * or module surfaces as a script error at the call, not while compiling. The playlist selection is
 * the one state the routines change here, and it lives in the plug-in.
 */
#include "scripting/shared_api_plugin.h"

#include <QRegularExpression>

#include <cmath>

#include "application/database.h"
#include "application/database_list.h"
#include "application/factory.h"
#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/net_clients.h"
#include "application/serial_ports.h"
#include "engine/tags/album_art_service.h"
#include "framework/class_attributes.h"
#include "framework/paths.h"
#include "framework/persistent_storage.h"
#include "framework/sql_access.h"
#include "framework/xml_document.h"
#include "framework/regexpr.h"
#include "framework/strings.h"
#include "model/item_helpers.h"
#include "model/mixer_control.h"
#include "model/playout_instance.h"
#include "playout/playout_instance.h"
#include "scripting/api_binding.h"
#include "scripting/api_units.h"

namespace velora::scripting {

namespace {

QString Q(const script::NativeCall& c, int i) { return QString::fromStdString(c.String(i)); }

// Returns a reference into the instance, so the caller must keep its own Ref alive while using it;
// the lambdas below do so by capturing the instance by value.
IInstanceServices& Services(const Ref<IInstanceData>& instance) {
  auto* services = dynamic_cast<IInstanceServices*>(instance.get());
  if (!services) throw script::NativeError{"The instance offers no services"};
  return *services;
}

// The playlist routines work on the instance as a playout instance; in another role the request
// fails as a failed interface cast does.
IPlayoutInstance& Playout(const Ref<IInstanceData>& instance) {
  auto* playout = dynamic_cast<IPlayoutInstance*>(instance.get());
  if (!playout) throw script::NativeError{"Interface not supported"};
  return *playout;
}

// The index is compared as a 64-bit number before it is narrowed. With two controls, 0 and 1 pass,
// while -1, 2 and 4294967296 raise ERangeError; narrowing first would turn the last one into 0 and
// return the wrong control.
Ref<IPlaybackControl> Control(const Ref<IInstanceData>& instance, int64_t index) {
  IPlayoutInstance& playout = Playout(instance);
  if (index < 0 || index >= playout.GetPlaybackControlCount())
    throw script::NativeError{"Range check error", "ERangeError"};
  return playout.GetPlaybackControl(static_cast<int>(index));
}

// Objects the instance owns by plain pointer are handed out sharing the instance's ownership.
template <class T>
Ref<T> Owned(const Ref<IInstanceData>& instance, T* object) {
  // A null object gives an empty Ref. Without the test, the result would hold the instance's
  // ownership while pointing at nothing.
  return object ? Ref<T>(instance, object) : nullptr;
}

// Finds the core plug-in among the script's own plug-ins and asks it for the database index. Index
// 0 is the fallback when the script is gone (a null Ref), is no TVeloraScript or carries no core
// plug-in.
int32_t SelectedDatabase(const Ref<IScript>& script) {
  auto* velora = dynamic_cast<TVeloraScript*>(script.get());
  if (!velora) return 0;
  for (const auto& plugin : velora->Plugins())
    if (auto* core = dynamic_cast<TCoreScriptPlugin*>(plugin.get())) return core->SelectedDatabase();
  return 0;
}

}  // namespace

// The static is built on the first call and shared by later ones, so the returned reference stays
// valid.
const TClassInfo& TSharedApiScriptPlugin::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TSharedApiScriptPlugin>(
      {ClassIDAttribute(QStringLiteral("SharedScriptApi")), ClassDescriptionAttribute(QStringLiteral("Shared script API"))});
  return info;
}

// The class is registered under the id of IScriptPlugin, the interface it is offered for, and not
// under an id of its own.
void RegisterSharedScriptApi(IFactory& iFactory) {
  iFactory.RegisterClass(QString::fromLatin1(IScriptPlugin::IID), CreateAdapter<TSharedApiScriptPlugin>(), 0);
}

void TSharedApiScriptPlugin::OnCreate(const Ref<IScript>& iScript) {
  for (const auto& unit : SharedApiUnits()) iScript->AddPSPlugin(unit);
}

void TSharedApiScriptPlugin::OnCompile(const Ref<IScript>& iScript) {
  Ref<IInstanceData> instance = fInstance;
  Ref<IInterface> self = std::dynamic_pointer_cast<IScriptPlugin>(shared_from_this());
  // Held weakly because the script keeps the functions declared below: a strong Ref captured in
  // one of them would make the script own itself, and it would never be freed.
  std::weak_ptr<IScript> script = iScript;
  auto fn = [&](const char* header, script::NativeFn code) { iScript->AddFunction(std::move(code), QString::fromLatin1(header)); };
  // Routines whose code captures this are declared through method, which hands the script the
  // plug-in's Ref as well; a captured this alone keeps nothing alive. Use fn only for code that
  // does without the plug-in's fields.
  auto method = [&](const char* header, script::NativeFn code) {
    iScript->AddMethod(self, std::move(code), QString::fromLatin1(header));
  };

  // ---- the root objects of the XML, SQL and value-tree units ----
  fn("function CreateXMLDoc: ISXMLDocument;", [](script::NativeCall& c) { c.ReturnObject(Wrap(CreateXMLDoc())); });
  fn("function CreateXMLDocFromXML(iXML: string): ISXMLDocument;",
     [](script::NativeCall& c) { c.ReturnObject(Wrap(CreateXMLDocFromXML(Q(c, 0)))); });
  fn("function CreateXMLDocFromFile(iFilename: string): ISXMLDocument;",
     [](script::NativeCall& c) { c.ReturnObject(Wrap(CreateXMLDocFromFile(Q(c, 0)))); });
  fn("function CreateSQLConnection(iConnectionString: string): ISQLConnection;",
     [](script::NativeCall& c) { c.ReturnObject(Wrap(CreateSQLConnection(Q(c, 0)))); });
  fn("function JSONToPersistentStorage(iJSON: string): IPersistentStorage;",
     [](script::NativeCall& c) { c.ReturnObject(Wrap(JSONToPersistentStorage(Q(c, 0)))); });

  // ---- the playout engine and the instance ----
  fn("function PlaylistCount: integer;",
     [instance](script::NativeCall& c) { c.ReturnInt(Playout(instance).GetPlaybackControlCount()); });
  // A bad index is answered with False and leaves the earlier selection in place, unlike Playlist,
  // which raises ERangeError. With two controls, 1 selects the second one and 2 returns False. An
  // index of 0 or more still raises an error when the instance is no playout instance.
  method("function SelectPlaylist(iIndex: integer): boolean;", [this, instance](script::NativeCall& c) {
    int64_t index = c.Int(0);
    bool valid = index >= 0 && index < Playout(instance).GetPlaybackControlCount();
    if (valid) fSelectedPlaybackControl = Control(instance, index);
    c.ReturnBool(valid);
  });
  fn("function Playlist(iIndex: integer): IPlaybackControl;",
     [instance](script::NativeCall& c) { c.ReturnObject(Wrap(Control(instance, c.Int(0)))); });
  // The selection is read at each call, so a SelectPlaylist earlier in the same run takes effect.
  // Without a selection control 0 is used, which raises ERangeError if the instance has no
  // controls.
  auto current = [this, instance](script::NativeCall& c) {
    c.ReturnObject(Wrap(fSelectedPlaybackControl ? fSelectedPlaybackControl : Control(instance, 0)));
  };
  // Plug-ins made through the factory have no current playlist of their own: the script's is asked.
  Ref<IPlaylist> playlist = fCurrentPlaylist;
  if (auto* velora = dynamic_cast<TVeloraScript*>(iScript.get()); velora && !playlist) playlist = velora->CurrentPlaylist();
  // The return type of CurrentPlaylist is settled here, at compile time: IPlaylist when the script
  // was given a playlist, otherwise IPlaybackControl. A script that uses members of only one of
  // the two therefore compiles only in the matching situation. The playlist is captured by value,
  // so SelectPlaylist does not change what this form returns.
  if (playlist) {
    method("function CurrentPlaylist: IPlaylist;", [playlist](script::NativeCall& c) { c.ReturnObject(Wrap(playlist)); });
  } else {
    method("function CurrentPlaylist: IPlaybackControl;", current);
  }
  fn("function PlaybackControl(iIndex: integer): IPlaybackControl;",
     [instance](script::NativeCall& c) { c.ReturnObject(Wrap(Control(instance, c.Int(0)))); });
  method("function CurrentPlaybackControl: IPlaybackControl;", current);
  fn("function Cartwall: ICartwallControl;", [instance](script::NativeCall& c) {
    // Playout raises first if the instance has no playout role; a playout instance of another
    // class than TPlayoutInstance yields a null cart wall instead of an error.
    auto* playout = dynamic_cast<TPlayoutInstance*>(&Playout(instance));
    c.ReturnObject(Wrap(playout ? playout->GetCartwallControl() : nullptr));
  });
  fn("function Database(iIndex: integer): IDatabase;",
     [instance](script::NativeCall& c) { c.ReturnObject(Wrap(Services(instance).GetDatabases()->GetItem(int(c.Int(0))))); });
  // The script's selected database is looked up at each call, so a change of selection during the
  // run is followed.
  method("function CurrentDatabase: IDatabase;", [instance, script](script::NativeCall& c) {
    c.ReturnObject(Wrap(Services(instance).GetDatabases()->GetItem(SelectedDatabase(script.lock()))));
  });
  fn("function ComPort(iPort: string): IComPort;",
     [instance](script::NativeCall& c) { c.ReturnObject(Wrap(Services(instance).GetSerialPortManager()->GetPort(Q(c, 0)))); });
  fn("function Factory: IFactory;",
     [instance](script::NativeCall& c) { c.ReturnObject(Wrap(Owned(instance, Services(instance).GetFactory()))); });
  fn("function Config: IConfiguration;", [instance](script::NativeCall& c) { c.ReturnObject(Wrap(Services(instance).GetConfig())); });
  fn("function Instance: IInstanceData;", [instance](script::NativeCall& c) { c.ReturnObject(Wrap(instance)); });
  // The cache belongs to the module that offers it (the core GUI module, which owns its lifetime).
  fn("function AlbumArtService: IAlbumArtService;", [instance](script::NativeCall& c) {
    Ref<IAlbumArtService> service = FindAlbumArtService(instance);
    // Raised here so that the script gets a clear message at this call instead of a null object.
    if (!service) throw script::NativeError{"Module not found"};
    c.ReturnObject(Wrap(service));
  });
  fn("function MixerCount: integer;", [](script::NativeCall& c) { c.ReturnInt(MixerCount()); });
  fn("function Mixer(iIndex: integer): IMixer;",
     [](script::NativeCall& c) { c.ReturnObject(Wrap(CreateMixer(static_cast<int>(c.Int(0))))); });

  // ---- files and text ----
  fn("function preg_match(iPattern, iString: string; out oMatches: IStrings; iModifierG: boolean): boolean;",
     [instance](script::NativeCall& c) {
       Ref<IStrings> matches = Services(instance).GetFactory()->CreateStrings();
       TVeloraRegExpr expression;
       expression.SetExpression(Q(c, 0));
       expression.SetGreedy(c.Bool(3));
       expression.SetInputString(Q(c, 1));
       bool found = expression.Exec();
       // Entry 0 comes first, followed by the sub-expressions, hence the <= in the loop: a count
       // of 2 adds three entries, 0 to 2.
       if (found)
         for (int n = 0; n <= expression.SubExprMatchCount(); ++n) matches->Add(expression.Match(n));
       // Stored whether or not the pattern matched: after a failed match the script's variable
       // holds a new empty list, not the matches of an earlier call.
       TApiConv<Ref<IStrings>>::Store(c, 2, matches);
       c.ReturnBool(found);
     });
  fn("function FindFiles(iPattern: string; iRecursive: boolean): IStrings;",
     [](script::NativeCall& c) { c.ReturnObject(Wrap(FindFiles(Q(c, 0), c.Bool(1)))); });

  // ---- levels ----
  fn("function DBToLinear(iValue: single): single;", [](script::NativeCall& c) { c.ReturnFloat(DBToLinear(float(c.Float(0)))); });
  fn("function LinearToDB(iValue: single): single;", [](script::NativeCall& c) { c.ReturnFloat(LinearToDB(float(c.Float(0)))); });
  fn("function ScaleToDB(iScale: single): single;", [](script::NativeCall& c) { c.ReturnFloat(ScaleToDB(float(c.Float(0)), 0)); });
  fn("function DBToScale(iDB: single): single;", [](script::NativeCall& c) { c.ReturnFloat(DBToScale(float(c.Float(0)), 0)); });

  // ---- the network ----
  fn("function HTTPGetEx(iURL: string; iCustomHeaders: IStrings): string;", [instance](script::NativeCall& c) {
    c.ReturnString(
        TIdHTTPEx::GetSync(Services(instance).GetConfig().get(), Q(c, 0), LinesOf(Unwrap<IStrings>(c, 1))).toStdString());
  });
}

}  // namespace velora::scripting
