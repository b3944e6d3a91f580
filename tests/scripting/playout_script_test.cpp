// Scripts in a playout instance rendered offline on the no-audio output: playlists made through the
// factory, the playback controls, their players and the cart wall, reached through the shared API.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include "application/factory.h"
#include "application/factory_class.h"
#include "application/instance_services.h"
#include "framework/class_attributes.h"
#include "framework/exception.h"
#include "playout_instance_test_support.h"
#include "script/velora_script.h"
#include "scripting/shared_api_plugin.h"
#include "audiolib/fixtures.h"

namespace velora {
namespace {

// Runs small scripts inside a started playout instance and compares the text they produce with an
// expected string. The fixture starts the instance and registers the routines and the shared API
// with its factory; Run then wraps a test's declarations and body into a program, compiles and
// executes it, and returns what it printed plus the message of an exception that ended it. Print
// and RunScript share the string kept here, which is emptied before each run, so runs must not
// overlap. The instance lives as long as one test, so scripts run later in a test find what
// earlier ones left in it. A script that posts work calls Settle before it reads the outcome.
std::string& Printed() {
  static std::string printed;
  return printed;
}

// The test's routines: Print (one line per call) and Settle (the instance's queues and threads have
// handled everything posted so far), so a script sees what its commands did without waiting on
// the clock.
class TTestRoutines : public TBaseScriptPlugin {
public:
  using TBaseScriptPlugin::TBaseScriptPlugin;
  // Built on the first call and kept in a static, so the reference handed out stays valid for the
  // rest of the process.
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info =
        TClassInfo::Make<TTestRoutines>({ClassIDAttribute("TestRoutines"), ClassDescriptionAttribute("Test")});
    return info;
  }
  // Nothing is prepared here; the routines are added when a script compiles.
  void OnCreate(const Ref<IScript>&) override {}
  // Runs on compilation, because the routines must be known to the script before a body that calls
  // them can be resolved. Each one pairs a native callback with its declaration in script syntax,
  // and the two have to agree: the callback fetches its arguments by position.
  void OnCompile(const Ref<IScript>& iScript) override {
    // The parameter has no type, so a script can hand over numbers, booleans, enumeration values
    // and strings alike. Text(0) turns the first argument into text, which is why the expected
    // results contain TRUE, 1.5 or psPlaying.
    iScript->AddFunction([](script::NativeCall& c) { Printed() += c.Text(0) + "\n"; }, "procedure Print(const s);");
    iScript->AddFunction([](script::NativeCall&) { test::TPlayoutStart::Settle(); }, "procedure Settle;");
  }
  void Finalize() override {}
};

// What the script printed, then its error when it failed.
std::string RunScript(const Ref<IInstanceData>& instance, const std::string& declarations, const std::string& body,
                      const Ref<IPlaylist>& current = nullptr) {
  // With a null playlist the script has none of its own, and CurrentPlaylist then answers with the
  // selected playback control's.
  auto script = TVeloraScript::Create(instance, current);
  script->ScriptFilename = "api.vrs";
  script->Source = QString::fromStdString(declarations + "begin\n" + body + "end.\n");
  // The string outlives the run, so without this the output of the previous script would stand in
  // front of this one's.
  Printed().clear();
  // Both steps are inside the block, so a compile error comes back as text just like a runtime
  // error. An exception of another type is not caught and reaches the test framework.
  try {
    script->Compile();
    script->Execute();
  } catch (const Exception& e) {
    // Lines printed before the failure are kept in front of the message, and no line break follows
    // it. Expected strings for failing scripts therefore end without one.
    return Printed() + "error: " + e.Message().toStdString();
  }
  return Printed();
}

// GoogleTest constructs a new fixture for each test, so playlists, configuration and cart wall
// contents do not carry over from one test to the next. Within a test they do, and cases in a
// table have to allow for that.
struct TPlayoutScripts : ::testing::Test {
  void SetUp() override {
    // Has to come first: the factory used below belongs to the instance that this call starts.
    start.Start(test::ClassesWithCartwall());
    // The cast is to a reference, so an instance that lacks the services interface raises
    // std::bad_cast here instead of giving a null pointer.
    IFactory* factory = dynamic_cast<IInstanceServices&>(*start.env.instance).GetFactory();
    // The routines are filed under the script plugin interface, next to what the shared API
    // registers. Both registrations are done before a test creates its first script.
    factory->RegisterClass(QString::fromLatin1(IScriptPlugin::IID), CreateAdapter<TTestRoutines>(), 0);
    scripting::RegisterSharedScriptApi(*factory);
  }
  std::string Run(const std::string& declarations, const std::string& body, const Ref<IPlaylist>& current = nullptr) {
    return RunScript(start.env.instance, declarations, body, current);
  }
  // The returned path is pasted into script source between single quotes, without escaping, so it
  // must not contain an apostrophe. The name matters too: tests recognise an item by a title that
  // follows the file name, for example "kind-b" for kind-b.wav.
  std::string Ramp(const std::string& name, double seconds) {
    return test::MakeRamp(start.env.TempFile(name), seconds);
  }
  test::TPlayoutStart start;
};

TEST_F(TPlayoutScripts, BuildsAPlaylistAndStartsThePlayerByCommand) {
  const std::string a = Ramp("a.wav", 3), b = Ramp("b.wav", 2);
  // The command and the API count differently: "PLAYER 1-1" is the player that the script reaches
  // as GetPlayer(0) of Playlist(0). Each Settle stands between posted work and the reading of it;
  // without the first, the control's count could be read before the append has been handled. The
  // state is printed and also compared, which covers both the name of the enumeration value and
  // the value itself. Both enumerators start in front of the first element, so MoveNext comes
  // before GetCurrent.
  EXPECT_EQ(Run("var list: IPlaylist;\n  control: IPlaybackControl;\n  items: IPlaylistEnumerator;\n"
                "  lines: IStrings;\n  names: IStringsEnumerator;\n",
                "  list := Factory.CreatePlaylist;\n"
                "  list.Add(Factory.CreateFilePlaylistItem('" + a + "', []));\n"
                "  list.Add(Factory.CreateFilePlaylistItem('" + b + "', []));\n"
                "  Print(list.GetCount);\n"
                "  control := Playlist(0);\n  control.Append(list, False);\n  Settle;\n"
                "  Print(control.GetCount);\n"
                "  ExecuteCommand('PLAYER 1-1 START');\n  Settle;\n"
                "  Print(control.GetPlayer(0).GetState);\n  Print(control.GetPlayer(0).GetState = psPlaying);\n"
                "  Print(control.IsPlaying);\n"
                "  items := control.GetEnumerator;\n"
                "  while items.MoveNext do Print(ExtractFileName(items.GetCurrent.GetTitle));\n"
                "  lines := Factory.CreateStrings;\n  lines.Add('x').Add('y');\n"
                "  names := lines.GetEnumerator;\n  while names.MoveNext do Print(names.GetCurrent);\n"),
            "2\n2\npsPlaying\nTRUE\nTRUE\na\nb\nx\ny\n");
}

TEST_F(TPlayoutScripts, PlaylistSelectionAndItsLimits) {
  // PlaylistCount is one past the last index, which makes it the smallest index that is too high.
  // Selecting it returns FALSE and leaves control 0 current, while asking for
  // Playlist(PlaylistCount) raises a range error. The level conversions have a floor: -999 dB
  // becomes 0 and 0 becomes -999 again, and 0 dB is a factor of 1. A service without its module
  // raises an error as soon as it is named.
  struct Case {
    std::string body;
    std::string printed;
  } cases[] = {
      {"  Print(PlaylistCount > 0);\n", "TRUE\n"},
      {"  Print(CurrentPlaybackControl.GetIndex);\n", "0\n"},
      {"  Print(CurrentPlaylist.GetIndex);\n", "0\n"},
      {"  Print(SelectPlaylist(PlaylistCount));\n  Print(CurrentPlaybackControl.GetIndex);\n", "FALSE\n0\n"},
      {"  Print(SelectPlaylist(-1));\n", "FALSE\n"},
      {"  Print(PlaybackControl(0).GetPlayerCount > 0);\n", "TRUE\n"},
      {"  Print(PlaybackControl(0).GetPlayer(0).GetPlaybackControlIndex);\n", "0\n"},
      {"  Print(Playlist(PlaylistCount).GetIndex);\n", "error: Runtime error: (2,9) Range check error"},
      {"  Print(DBToLinear(-999));\n  Print(LinearToDB(0));\n  Print(DBToLinear(0));\n", "0\n-999\n1\n"},
      {"  Print(MixerCount >= 1);\n  Print(Assigned(Mixer(99)));\n", "TRUE\nTRUE\n"},
      {"  Print(Instance.GetRootFolder <> '');\n", "TRUE\n"},
      {"  AlbumArtService;\n", "error: Runtime error: (2,3) Module not found"},
  };
  for (const auto& c : cases) {
    // The cases share one expectation, so the script body is attached to a failure message to show
    // which of them failed.
    SCOPED_TRACE(c.body);
    EXPECT_EQ(Run("", c.body), c.printed);
  }
  // A selection holds for the rest of the run; a failed one keeps it.
  if (Run("", "  Print(PlaylistCount);\n") != "1\n") {
    // Selecting index 1 needs a second playlist, so this part is skipped when the instance has
    // exactly one. All four calls must be in one script, since the selection is made and read back
    // within the same run.
    EXPECT_EQ(Run("", "  Print(SelectPlaylist(1));\n  Print(SelectPlaylist(PlaylistCount));\n"
                      "  Print(CurrentPlaybackControl.GetIndex);\n  Print(CurrentPlaylist.GetIndex);\n"),
              "TRUE\nFALSE\n1\n1\n");
  }
}

TEST_F(TPlayoutScripts, InterfaceCastsFollowTheNativeObject) {
  const std::string a = Ramp("cast.wav", 1);
  // A cast asks the native object which interfaces it has, so the file item can go to the general
  // interface and back and still compare equal. A stream item has no file interface, and the cast
  // raises an error instead of giving nil. Caught inside the script, the message is bare; the
  // "Runtime error" prefix and the position appear when an error leaves the script.
  EXPECT_EQ(Run("var item: IPlaylistItem;\n  file: IFilePlaylistItem;\n  player: IPlayerControl;\n  instanceData: IInstanceData;\n",
                "  file := Factory.CreateFilePlaylistItem('" + a + "', []);\n"
                "  item := file as IPlaylistItem;\n  Print((item as IFilePlaylistItem) = file);\n"
                "  instanceData := Instance;\n  Print(Assigned(instanceData as IPlayoutInstance));\n"
                "  player := Playlist(0).GetPlayer(0);\n  Print(Assigned(player as IPlaylistPlayerControl));\n"
                "  try\n    item := Factory.CreateStreamPlaylistItem;\n    file := item as IFilePlaylistItem;\n"
                "  except\n    on E: Exception do Print(E.Message);\n  end;\n"),
            "TRUE\nTRUE\nTRUE\nCannot cast an interface\n");
}

TEST_F(TPlayoutScripts, TheCartwallAndItsPages) {
  // The first comparison needs at least one page. The last one accepts any count from zero up, so
  // it mainly shows that the active page and its item list can be reached through the chain of
  // calls.
  EXPECT_EQ(Run("var wall: ICartwallControl;\n",
                "  wall := Cartwall;\n  Print(Assigned(wall));\n  Print(wall.GetPages.GetCount > 0);\n"
                "  Print(wall.GetActivePage.GetItems.GetCount >= 0);\n"),
            "TRUE\nTRUE\nTRUE\n");
}

TEST_F(TPlayoutScripts, CurrentPlaylistIsTheScriptsOwnWhenItHasOne) {
  // Made natively and not added to a playback control, so the title can reach the script by one
  // way alone: the playlist passed as the script's current one.
  Ref<IPlaylist> own = dynamic_cast<IInstanceServices&>(*start.env.instance).GetFactory()->CreatePlaylist();
  own->SetTitle(QStringLiteral("own list"));
  EXPECT_EQ(Run("", "  Print(CurrentPlaylist.GetTitle);\n", own), "own list\n");
}

// The item kinds beyond the plain file: each group's values set by the script come back through
// its getters, and the parts of containers are the native ones.
TEST_F(TPlayoutScripts, ItemKindsContainersAndTheirMetadata) {
  // Different names let the news case tell by the title which file ended up in the opener slot.
  const std::string a = Ramp("kind-a.wav", 2), b = Ramp("kind-b.wav", 1);
  // One block of declarations serves all the cases, each of which uses a few of the variables. The
  // constant is the GUID that playlists report as their item GUID, as the first case checks; the
  // others hand it to the factory as a string, together with the class ID.
  const std::string declarations =
      "const ItemGUID = '{3F7CD9B8-D90C-46AC-9373-720A1423AB4C}';\n"
      "var live: ILiveFeedPlaylistItem;\n  ad: IAdContainerPlaylistItem;\n  adRegion: IAdRegionContainerPlaylistItem;\n"
      "  region: IRegionContainerPlaylistItem;\n  news: INewsContainerPlaylistItem;\n  container: IContainerPlaylistItem;\n"
      "  multi: IMultiPlaylist;\n  entry: IMultiPlaylistItemMetadata;\n  list: IPlaylist;\n  errors: integer;\n"
      "  file: IFilePlaylistItem;\n  made: IPlaylistItem;\n";
  // Values are read back through a fresh getter call where a copy could hide a lost change. In the
  // multi playlist case AddItem receives 4.5, 3 and 1, which return as offset, region and level;
  // the regions therefore contain 3 but not 1. GetContent(2) gives the region's own list, so an
  // item added to it turns HasContent(2) from FALSE to TRUE. In the news container, filling the
  // opener leaves the closer nil and the content empty. GetMultiPlaylist reports its errors
  // through the variable passed in, and afterwards the cached list is assigned.
  struct Case {
    std::string body;
    std::string printed;
  } cases[] = {
      // GUIDs pass both ways as TGUID records.
      {"  Print(GUIDToString(Factory.CreatePlaylist.GetItemGUID) = ItemGUID);\n"
       "  made := Factory.CreateObjectByClassID(Factory.CreatePlaylist.GetItemGUID, 'Break') as IPlaylistItem;\n"
       "  Print(Assigned(made as IBreakPlaylistItem));\n",
       "TRUE\nTRUE\n"},
      {"  live := Factory.CreateObjectByClassID(ItemGUID, 'LiveFeed') as ILiveFeedPlaylistItem;\n"
       "  live.SetRecordDeviceIndex(2);\n  live.SetDelay(1.5);\n  live.SetFadeIn(300);\n"
       "  Print(live.GetRecordDeviceIndex);\n  Print(live.GetDelay);\n  Print(live.GetFadeIn);\n",
       "2\n1.5\n300\n"},
      {"  ad := Factory.CreateObjectByClassID(ItemGUID, 'AdContainer') as IAdContainerPlaylistItem;\n"
       "  ad.SetAdDatabase('Spots');\n  ad.SetAdBlock(3);\n  ad.SetAdSlot(46387.5);\n"
       "  Print(ad.GetAdDatabase);\n  Print(ad.GetAdBlock);\n  Print(ad.GetAdSlot);\n  Print(ad.GetPlaylist.GetCount);\n",
       "Spots\n3\n46387.5\n0\n"},
      {"  adRegion := Factory.CreateObjectByClassID(ItemGUID, 'AdRegionContainer') as IAdRegionContainerPlaylistItem;\n"
       "  adRegion.SetAdDatabase('Regional');\n  adRegion.SetAdBlock(7);\n  adRegion.SetAdSlot(2.25);\n"
       "  Print(adRegion.GetAdDatabase);\n  Print(adRegion.GetAdBlock);\n  Print(adRegion.GetAdSlot);\n"
       "  Print(adRegion.HasContent(1));\n",
       "Regional\n7\n2.25\nFALSE\n"},
      {"  region := Factory.CreateRegionContainerPlaylistItem;\n  Print(region.HasContent(2));\n"
       "  region.GetContent(2).Add(Factory.CreateFilePlaylistItem('" + a + "', []));\n"
       "  Print(region.HasContent(2));\n  Print(region.GetContent(2).GetCount);\n"
       "  region.SetAutoFillMethod(afmFillerFadeOut);\n  Print(region.GetAutoFillMethod);\n"
       "  Print(Assigned(region.GetFiller));\n  region.SetFiller(Factory.CreateSilencePlaylistItem);\n"
       "  Print(Assigned(region.GetFiller as ISilencePlaylistItem));\n",
       "FALSE\nTRUE\n1\nafmFillerFadeOut\nFALSE\nTRUE\n"},
      {"  news := Factory.CreateNewsContainerPlaylistItem;\n  Print(Assigned(news.GetItem(ncirOpener)));\n"
       "  file := Factory.CreateFilePlaylistItem('" + b + "', []);\n  news.SetItem(ncirOpener, file);\n"
       "  Print(ExtractFileName(news.GetItem(ncirOpener).GetTitle));\n  Print(Assigned(news.GetItem(ncirCloser)));\n"
       "  Print(news.GetContent.GetCount);\n",
       "FALSE\nkind-b\nFALSE\n0\n"},
      {"  container := Factory.CreateContainerPlaylistItem;\n"
       "  container.GetPlaylist.Add(Factory.CreateFilePlaylistItem('" + a + "', []));\n"
       "  container.GetPlaylist.Add(Factory.CreateFilePlaylistItem('" + b + "', []));\n"
       "  multi := container.GetMultiPlaylist(nil, errors);\n  Print(multi.GetCount);\n  Print(errors);\n"
       "  Print(Assigned(container.GetCachedMultiPlaylist));\n",
       "2\n0\nTRUE\n"},
      {"  multi := Factory.CreateMultiPlaylist;\n"
       "  multi.AddItem(Factory.CreateFilePlaylistItem('" + a + "', []), 4.5, False, 3, 1, nil);\n"
       "  entry := multi.GetMetadata(0);\n  Print(entry.GetLevel);\n  Print(entry.GetRegion);\n"
       "  Print(entry.GetOffset);\n  Print(3 in multi.GetRegions);\n  Print(1 in multi.GetRegions);\n"
       "  entry.SetLevel(4);\n  entry.SetExpanded(True);\n  entry.SetOffset(9);\n  entry.SetRegion(5);\n"
       "  Print(multi.GetMetadata(0).GetLevel);\n  Print(multi.GetMetadata(0).GetExpanded);\n"
       "  Print(multi.GetMetadata(0).GetOffset);\n  Print(multi.GetMetadata(0).GetRegion);\n",
       "1\n3\n4.5\nTRUE\nFALSE\n4\nTRUE\n9\n5\n"},
      {"  list := Factory.CreatePlaylist;\n  list.Add(Factory.CreateFilePlaylistItem('" + a + "', []));\n"
       "  list.GetMetadata(0).SetState(pisSkipped);\n  list.GetMetadata(0).SetUniqueID('entry-1');\n"
       "  list.GetMetadata(0).SetFlags([pifDummy]);\n  Print(list.GetMetadata(0).GetState);\n"
       "  Print(list.GetMetadata(0).GetUniqueID);\n  Print(pifDummy in list.GetMetadata(0).GetFlags);\n",
       "pisSkipped\nentry-1\nTRUE\n"},
  };
  // The cases run in order on one instance, but each is a separate script whose variables start
  // afresh, so every body creates the items it works on.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(Run(declarations, c.body), c.printed);
  }
}

// A playback control's entries carry the control's metadata; the instance hands out its parts.
TEST_F(TPlayoutScripts, ThePlaybackControlsEntriesAndTheInstancesParts) {
  const std::string a = Ramp("parts.wav", 2);
  // Add on a control is posted work, so Settle has to precede GetMetadata(0). The bin's size and
  // the memory limit are set through one call and read through a second, which shows that the
  // instance keeps them. Looking up an unknown attribute gives nil, not an error. The file size is
  // taken natively while the source is being assembled and appears in the script as a literal, so
  // the ramp must already have been written. Once the data is there, the download position equals
  // the size and nothing is incomplete.
  EXPECT_EQ(Run("var control: IPlaybackControl;\n  entry: IPlaybackControlItemMetadata;\n  bin: IRecycleBinPlaylist;\n"
                "  attributes: IStandardAttributeList;\n  data: IFileData;\n",
                "  control := Playlist(0);\n  control.Add(Factory.CreateFilePlaylistItem('" + a + "', []));\n  Settle;\n"
                "  entry := control.GetMetadata(0) as IPlaybackControlItemMetadata;\n"
                "  entry.SetSourceControl(nil);\n  Print(Assigned(entry.GetSourceControl));\n"
                "  Print(Instance.GetFactory.CreatePlaylist.GetCount);\n  Print(Instance.GetModules.GetCount > 0);\n"
                "  bin := Instance.GetRecycleBin;\n  bin.SetMaxSize(7);\n  Print(Instance.GetRecycleBin.GetMaxSize);\n"
                "  attributes := Instance.GetStandardAttributes;\n  Print(attributes.GetCount = attributes.GetNames.GetCount);\n"
                "  Print(Assigned(attributes.FindByName('no such attribute')));\n"
                "  Instance.GetFileManager.SetMemoryFileLimit(64);\n  Print(Instance.GetFileManager.GetMemoryFileLimit);\n"
                "  data := Instance.GetFileManager.CreateFileDataForFile('" + a + "');\n  data.WaitForPosition(0);\n"
                "  Print(data.GetSize = " + std::to_string(QFileInfo(QString::fromStdString(a)).size()) + ");\n"
                "  Print(data.GetDownloadPosition = data.GetSize);\n  Print(data.IsIncomplete);\n"),
            "FALSE\n0\nTRUE\n7\nTRUE\nFALSE\n64\nTRUE\nTRUE\nFALSE\n");
}

// Reads over several sections take the last listed section that has the key; arrays pass both ways.
TEST_F(TPlayoutScripts, ConfigurationReadsOverSectionsAndConfiguredObjects) {
  // Both Second and Third have the key Text, so the order of the sections decides: with Third last
  // the result is "from third", with the list reversed it is "from second", because First has no
  // such key. A missing key or an empty section list gives the default, as with 255 for the
  // colour. The section list then goes from zero, one to zero, one, zero, as Add returns index 2;
  // deleting element 0 leaves one, zero, so element 1 reads "zero". Exchange on the emptied list
  // raises an error about the interface, not about the index.
  EXPECT_EQ(Run("var names: IStrings;\n  sections: IConfigValuesList;\n",
                "  Config.WriteString('Main', 'Second', 'Text', 'from second');\n"
                "  Config.WriteString('Main', 'Third', 'Text', 'from third');\n"
                "  Config.WriteString('Main', 'Third', 'Number', '42');\n"
                "  Config.WriteString('Main', 'Third', 'Ratio', '0.5');\n"
                "  Config.WriteOnOff('Main', 'Third', 'Switch', True);\n"
                "  Print(Config.ReadStringEx('Main', ['First', 'Second', 'Third'], 'Text', 'none'));\n"
                "  Print(Config.ReadStringEx('Main', ['Third', 'Second', 'First'], 'Text', 'none'));\n"
                "  Print(Config.ReadStringEx('Main', ['First'], 'Text', 'none'));\n"
                "  Print(Config.ReadStringEx('Main', [], 'Text', 'none'));\n"
                "  Print(Config.ReadIntegerEx('Main', ['Second', 'Third'], 'Number', -1));\n"
                "  Print(Config.ReadFloatEx('Main', ['Second', 'Third'], 'Ratio', 2));\n"
                "  Print(Config.ReadOnOffEx('Main', ['Second', 'Third'], 'Switch', False));\n"
                "  Print(Config.ReadColorEx('Main', ['Second'], 'Colour', 255));\n"
                "  names := Config.ReadSectionValuesEx('Main', ['Second', 'Third']);\n"
                "  Print(names.GetCount > 0);\n"
                // Numbered sections come as a list of their values, which is a list of interfaces.
                "  Config.WriteString('Main', 'Slot0', 'Name', 'zero');\n  Config.WriteString('Main', 'Slot1', 'Name', 'one');\n"
                "  sections := Config.ReadMultiSectionValues('Main', 'Slot');\n  Print(sections.GetCount);\n"
                "  Print((sections.Last as IConfigValues).ReadString('Name', ''));\n  Print((sections.Get(0) as IConfigValues).ReadString('Name', ''));\n"
                "  Print(sections.Add(sections.First));\n  sections.Delete(0);\n  Print(sections.GetItem(1).ReadString('Name', ''));\n"
                "  sections.Clear;\n  Print(sections.GetCount);\n"
                "  try\n    sections.Exchange(0, 1);\n  except\n    on E: Exception do Print(E.Message);\n  end;\n"),
            "from third\nfrom second\nnone\nnone\n42\n0.5\nTRUE\n255\nTRUE\n2\none\nzero\n2\nzero\n0\nInterface not supported\n");
}

// The array has one element more than the grid has carts: a grid of 4 by 3 would give 13, with
// carts in 1 to 12. The states are fetched again after Settle, since items added to the wall are
// handled through the queues. Cart 1 then changes from psEmpty to psStopped, while element 0 stays
// psEmpty. A new cart item has no triggers, so index 0 is already out of bounds.
TEST_F(TPlayoutScripts, TheCartwallsPlayerStatesAndItsItemsTriggers) {
  const std::string a = Ramp("cart.wav", 2);
  // The states are numbered by cart, from 1 (element 0 stays empty).
  EXPECT_EQ(Run("var wall: ICartwallControl;\n  states: TPlayerStateArray;\n  triggers: ICartwallTriggerList;\n"
                "  list: IPlaylist;\n",
                "  wall := Cartwall;\n  wall.GetActivePagePlayerStates(states);\n"
                "  Print(Length(states) = wall.GetGridWidth * wall.GetGridHeight + 1);\n  Print(states[1]);\n"
                "  list := Factory.CreatePlaylist;\n  list.Add(Factory.CreateFilePlaylistItem('" + a + "', []));\n"
                "  wall.AddPlaylistItems(list);\n  Settle;\n"
                "  wall.GetActivePagePlayerStates(states);\n  Print(states[1]);\n  Print(states[0]);\n"
                "  triggers := wall.GetActivePage.GetItems.GetItem(0).GetTriggers;\n  Print(triggers.GetCount);\n"
                "  try\n    triggers.GetItem(0);\n  except\n    on E: Exception do Print(E.Message);\n  end;\n"),
            "TRUE\npsEmpty\npsStopped\npsEmpty\n0\nList index out of bounds (0)\n");
}

// An item's cue points come from a cue sheet; its volume envelope from the points a script adds.
TEST_F(TPlayoutScripts, CuePointsAndVolumeEnvelopesOfAnItem) {
  const std::string a = Ramp("cue.wav", 3);
  const std::string sheet = start.env.TempFile("show.cue");
  {
    // The inner block ends the life of this object, which closes the file and writes out its
    // buffer before the script loads the sheet.
    QFile file(QString::fromStdString(sheet));
    // Stops the test here when the file can't be opened, as the scripts below would have nothing
    // to load.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Index times are minutes, seconds and frames, so 00:02:00 is two seconds and the second
    // track's position prints as 2. The REM lines carry the file name and the database ID that the
    // script reads from that track. The performer is given for the first track alone.
    file.write("FILE \"cue.wav\" WAVE\n  TRACK 01 AUDIO\n    TITLE \"Opener\"\n    PERFORMER \"Band\"\n"
               "    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    TITLE \"Second\"\n    REM FILENAME \"b.mp3\"\n"
               "    REM ID \"77\"\n    INDEX 01 00:02:00\n");
  }
  const std::string declarations =
      "var item: IFilePlaylistItem;\n  track: ITrackCueDataItem;\n  envelope: IEnvelope;\n"
      "  positions: TTimeValueArray;\n  values: TSingleArray;\n";
  // Each run is a new script, so both start by creating the item again; the cue points of the
  // first run are not on the item of the second.
  const std::string made = "  item := Factory.CreateFilePlaylistItem('" + a + "', []);\n";
  // Cue items count from 0, so GetItem(1) is track 02. After the setters the track is fetched from
  // the cue data again, so the printed values come from the list and not just from the variable
  // that was changed.
  EXPECT_EQ(Run(declarations, made + "  item.GetCueData.LoadFromCueSheet('" + sheet + "');\n"
                "  Print(item.GetCueData.GetCount);\n  track := item.GetCueData.GetItem(1) as ITrackCueDataItem;\n"
                "  Print(track.GetTitle);\n  Print(track.GetFilename);\n  Print(track.GetDatabaseID);\n"
                "  Print(track.GetPosition);\n  Print((item.GetCueData.GetItem(0) as ITrackCueDataItem).GetArtist);\n"
                "  track.SetTitle('Renamed');\n  track.SetArtist('Solo');\n  track.SetFilename('c.mp3');\n"
                "  track.SetDatabaseID('78');\n  track.SetPosition(2.5);\n"
                "  track := item.GetCueData.GetItem(1) as ITrackCueDataItem;\n"
                "  Print(track.GetTitle + '/' + track.GetArtist + '/' + track.GetFilename + '/' + track.GetDatabaseID);\n"
                "  Print(item.GetCueData.GetItem(1).GetPosition);\n  Print(track.GetDescription <> '');\n"),
            "2\nSecond\nb.mp3\n77\n2\nBand\nRenamed/Solo/c.mp3/78\n2.5\nTRUE\n");
  // The points are added out of order, and the sorted arrays put position 1 with value 1 before
  // position 2 with value 0.5. At 1.5 the value only has to lie strictly between those two, which
  // leaves the shape of the curve open. The tag "first" replaces "early", so RemoveByTag takes
  // away that point and "late" remains as item 0. Its new value of 0.25 is read through the
  // envelope after Settle, with the position still 2.
  EXPECT_EQ(Run(declarations, made + "  envelope := item.GetVolumeEnvelope;\n"
                "  envelope.AddPoint(2, 0.5, 'late');\n  envelope.AddPoint(1, 1, 'early').SetTag('first');\n"
                "  envelope.GetSortedPoints(positions, values);\n"
                "  Print(Length(positions));\n  Print(positions[0]);\n  Print(values[0]);\n  Print(values[1]);\n"
                "  Print((envelope.GetValueAtPosition(1.5, 3) > 0.5) and (envelope.GetValueAtPosition(1.5, 3) < 1));\n"
                "  envelope.RemoveByTag('first');\n"
                "  Print(envelope.GetCount);\n  Print(envelope.GetItem(0).GetTag);\n  envelope.GetItem(0).SetValue(0.25);\n  Settle;\n"
                "  Print(envelope.GetValue(0));\n  Print(envelope.GetPosition(0));\n"),
            "2\n1\n1\n0.5\nTRUE\n1\nlate\n0.25\n2\n");
}

// Lists and string lists copy themselves, go to XML and to the value tree and come back equal.
TEST_F(TPlayoutScripts, ListsAndStringListsRoundTrip) {
  const std::string a = Ramp("round-a.wav", 1), b = Ramp("round-b.wav", 1);
  // The three kinds of copy are made while the list still has its two items. Clearing it
  // afterwards through the base list interface empties the playlist itself, so its count is 0,
  // whereas the clone keeps 2: it does not share the list's entries. Loading goes into a newly
  // created list each time, so a count of 2 can't come from an earlier load. The string list is
  // saved and loaded twice, once directly and once through IPersistent.
  EXPECT_EQ(Run("var list, other: IPlaylist;\n  source, target, copy: ISerializableList;\n  doc: ISXMLDocument;\n"
                "  lines, back: IStrings;\n  kept, restored: IPersistent;\n  plain: IBaseList;\n",
                "  list := Factory.CreatePlaylist;\n  list.Add(Factory.CreateFilePlaylistItem('" + a + "', []));\n"
                "  list.Add(Factory.CreateFilePlaylistItem('" + b + "', []));\n  source := list as ISerializableList;\n"
                "  copy := source.Clone;\n  Print(copy.GetCount);\n"
                "  doc := CreateXMLDoc;\n  other := Factory.CreatePlaylist;\n  target := other as ISerializableList;\n"
                "  target.LoadFromXML(source.SaveAsXML(doc, 0));\n"
                "  Print(ExtractFileName(other.GetItem(1).GetTitle));\n"
                "  Print(source.SaveAsXMLRenamed(doc, 'Renamed', 0).GetNodeName);\n"
                "  other := Factory.CreatePlaylist;\n  target := other as ISerializableList;\n"
                "  target.Load(source.Save(0));\n  Print(other.GetCount);\n"
                "  plain := list as IBaseList;\n  plain.Clear;\n  Print(list.GetCount);\n  Print(copy.GetCount);\n"
                "  lines := Factory.CreateStrings;\n  lines.Add('one').Add('two');\n  kept := lines as IPersistent;\n"
                "  back := Factory.CreateStrings;\n  back.Load(lines.Save);\n  Print(back.GetCommaText);\n"
                "  back := Factory.CreateStrings;\n  restored := back as IPersistent;\n  restored.Load(kept.Save);\n"
                "  Print(back.GetCount);\n"),
            "2\nround-b\nRenamed\n2\n0\n2\none,two\n2\n");
}

// The instance's lists of configured objects, its log's entries, an entry's tag and the
// database actions' settings.
TEST_F(TPlayoutScripts, ConfiguredListsLogEntriesAndDatabaseActions) {
  const std::string a = Ramp("tagged.wav", 1);
  // Settle stands between SystemLog and GetEntries because the line is posted; the last entry is
  // expected to be that line, so nothing else may be logged in between. The remote list and the
  // log interface list are both empty, which makes index 0 an error, yet StartLog, StopLog and
  // SystemLog on the empty list pass without one. The tag is read through a second metadata call.
  // The database action is merely created and given its settings here, not executed.
  EXPECT_EQ(Run("const ActionGUID = '{9B7C20A6-80BC-43AB-8508-B1F6ED98E38B}';\n"
                "var databases: IConfigObjectList;\n  remotes: IRemoteList;\n  entries: ILogEntryList;\n"
                "  list: IPlaylist;\n  entry: ISerializableListMetadata;\n  action: IDatabaseAction;\n  logs: ILogInterfaceList;\n",
                "  databases := Instance.GetDatabases as IConfigObjectList;\n  Print(databases.GetSectionPrefix <> '');\n"
                "  Print(databases.GetConfig.GetCount = databases.GetCount);\n"
                "  remotes := Instance.GetRemoteController as IRemoteList;\n  Print(remotes.GetCount);\n"
                "  try\n    remotes.GetItem(0);\n  except\n    on E: Exception do Print(E.Message);\n  end;\n"
                "  SystemLog('a line for the list');\n  Settle;\n  entries := Instance.GetLogger.GetEntries;\n"
                "  Print(entries.GetEntryCount(lcInfo) > 0);\n  Print(entries.GetItem(entries.GetCount - 1).GetMessage);\n"
                // Without configured log interfaces the list hands the calls to none.
                "  logs := Instance.GetLogger.GetLogInterfaces;\n  Print(logs.GetCount);\n"
                "  logs.StartLog(Factory.CreateDummyPlaylistItem, 1, True, 'u1');\n"
                "  logs.StopLog(Factory.CreateDummyPlaylistItem, 1, True, 'u1', 2.5);\n  logs.SystemLog(lcInfo, 'to none');\n"
                "  try\n    logs.GetItem(0);\n  except\n    on E: Exception do Print(E.Message);\n  end;\n"
                "  list := Factory.CreatePlaylist;\n  list.Add(Factory.CreateFilePlaylistItem('" + a + "', []));\n"
                "  entry := list.GetSerializableListMetadata(0);\n  entry.SetTag(17);\n"
                "  Print(list.GetSerializableListMetadata(0).GetTag);\n"
                "  action := Factory.CreateObjectByClassID(ActionGUID, 'DatabaseLoadPlaylist') as IDatabaseAction;\n"
                "  action.SetDatabaseID('music');\n  action.SetSubPlaylist(2);\n"
                "  Print(action.GetDatabaseID);\n  Print(action.GetSubPlaylist);\n"),
            "TRUE\nTRUE\n0\nList index out of bounds (0)\nTRUE\na line for the list\n0\nList index out of bounds (0)\n17\nmusic\n2\n");
}

// The XML, SQL and value-tree units: what a script writes comes back equal.
TEST_F(TPlayoutScripts, XmlSqlAndValueTreeRoundTrips) {
  // Both paths are new names in the test's temporary folder, so CREATE TABLE below meets a
  // database without that table.
  const std::string xmlFile = start.env.TempFile("report.xml"), dbFile = start.env.TempFile("titles.sqlite");
  // The selection matches the two item elements and passes over the note. The new text holds an
  // ampersand and the new attribute a less-than sign, both of which XML must escape, so they come
  // back equal only if writing and reading agree. AddChild returns the new node, which allows the
  // attribute to be set in the same statement, and after reloading there are three items.
  EXPECT_EQ(Run("var doc, back: ISXMLDocument;\n  nodes: ISXMLNodeList;\n",
                "  doc := CreateXMLDocFromXML('<show><item id=\"1\">Morning</item><item id=\"2\">Noon</item><note/></show>');\n"
                "  nodes := doc.GetDocumentElement.SelectNodes('item');\n  Print(nodes.GetCount);\n"
                "  nodes.GetItem(1).SetNodeText('Afternoon & evening');\n  nodes.GetItem(0).SetAttribute('id', 'a<b');\n"
                "  doc.GetDocumentElement.AddChild('item', 'Night').SetAttribute('id', '3');\n"
                "  doc.SaveToFile('" + xmlFile + "', True);\n  back := CreateXMLDocFromFile('" + xmlFile + "');\n"
                "  Print(back.GetXML(False) = doc.GetXML(False));\n"
                "  nodes := back.GetDocumentElement.SelectNodes('item');\n  Print(nodes.GetCount);\n"
                "  Print(nodes.GetItem(0).GetAttribute('id'));\n  Print(nodes.GetItem(1).GetNodeText);\n"
                "  Print(nodes.GetItem(2).GetNodeText);\n"),
            "2\nTRUE\n3\na<b\nAfternoon & evening\nNight\n");
  // Parameters and columns count from 1. The doubled apostrophe is script syntax for a single one,
  // and the text after the semicolon is stored as part of the bound value, not run as a statement.
  // The row is read over a second connection to the same file, so it must have been written there
  // and not just be visible to the first one. First finds the one row and Next reports that no
  // other follows.
  EXPECT_EQ(Run("var connection: ISQLConnection;\n  insert: ISQLPreparedStatement;\n  rows: ISQLResultSet;\n",
                "  connection := CreateSQLConnection('DriverID=SQLite;Database=\"" + dbFile + "\"');\n"
                "  connection.PrepareStatement('CREATE TABLE titles (id INTEGER, title TEXT)').ExecuteUpdatePrepared;\n"
                "  insert := connection.PrepareStatement('INSERT INTO titles (id, title) VALUES (?, ?)');\n"
                "  insert.SetInt(1, 7);\n  insert.SetString(2, 'Don''t Stop; DROP TABLE titles');\n"
                "  Print(insert.ExecuteUpdatePrepared);\n"
                "  rows := CreateSQLConnection('DriverID=SQLite;Database=\"" + dbFile + "\"')"
                ".PrepareStatement('SELECT id, title FROM titles').ExecuteQueryPrepared;\n"
                "  Print(rows.First);\n  Print(rows.GetInt(1));\n  Print(rows.GetString(2));\n  Print(rows.Next);\n"),
            "1\nTRUE\n7\nDon't Stop; DROP TABLE titles\nFALSE\n");
  // In the output "items" stands before "name" although the input has them the other way round, so
  // the expected text follows the tree's order and not the source's. FindArray returns whether the
  // key was found and fills the variable with the array. Its six elements keep their kinds:
  // integer, fraction, boolean, null, string and object.
  EXPECT_EQ(Run("var tree: IPersistentStorage;\n  list: IPersistentArray;\n",
                "  tree := JSONToPersistentStorage('{\"name\": \"Morning\", \"items\": [1, 2.5, true, null, \"x\", {\"a\": []}]}');\n"
                "  Print(tree.AsJSon(False, False));\n  Print(tree.AsObject.FindArray('items', list));\n"
                "  Print(list.GetItem(0).AsJSon(False, False));\n  Print(list.GetItem(1).AsJSon(False, False));\n"
                "  Print(list.GetItem(2).AsJSon(False, False));\n  Print(list.GetItem(3).AsJSon(False, False));\n"
                "  Print(list.GetItem(4).AsJSon(False, False));\n  Print(list.GetItem(5).AsJSon(False, False));\n"
                "  Print(JSONToPersistentStorage(tree.AsJSon(True, False)).AsJSon(False, False) = tree.AsJSon(False, False));\n"),
            "{\"items\":[1,2.5,true,null,\"x\",{\"a\":[]}],\"name\":\"Morning\"}\nTRUE\n1\n2.5\ntrue\nnull\n\"x\"\n{\"a\":[]}\nTRUE\n");
}

// Several objects at once come as a list of interfaces, which scripts may change as well.
TEST_F(TPlayoutScripts, ListsOfInterfacesFromTheInstanceAndTheFactory) {
  const std::string a = Ramp("active.wav", 3);
  const std::string declarations =
      "const ItemGUID = '{3F7CD9B8-D90C-46AC-9373-720A1423AB4C}';\n"
      "var list: IInterfaceList;\n  playout: IPlayoutInstance;\n  n: integer;\n";
  // Take n = 5 in the long case: Add puts the last object in again at index 5, and IndexOf finds
  // the earlier one at 4. After exchanging 0 and 4 it is found at 0, where Remove takes it out,
  // leaving 5 again. Insert at n appends a nil, and SetCount pads with nil. Locks nest, so two
  // calls need two unlocks, and an unlock without a lock is an error. A capacity below the current
  // count is refused. An unknown GUID gives an empty list.
  struct Case {
    std::string body;
    std::string printed;
  } cases[] = {
      {"  playout := Instance as IPlayoutInstance;\n  Print(playout.GetActivePlayers.GetCount);\n"
       "  Playlist(0).Add(Factory.CreateFilePlaylistItem('" + a + "', []));\n  Settle;\n"
       "  ExecuteCommand('PLAYER 1-1 START');\n  Settle;\n  list := playout.GetActivePlayers;\n"
       "  Print(list.GetCount);\n  Print((list.Get(0) as IPlayerControl).GetState);\n"
       "  ExecuteCommand('PLAYER 1-1 STOP');\n  Settle;\n",
       "0\n1\npsPlaying\n"},
      {"  list := Factory.GetClasses(ItemGUID);\n  n := list.GetCount;\n  Print(n > 3);\n"
       "  Print((list.First as IFactoryClass).GetClassID <> '');\n"
       "  Print(list.Add(list.Last) = n);\n  Print(list.IndexOf(list.Get(n)) = n - 1);\n"
       "  list.Exchange(0, n - 1);\n  Print(list.IndexOf(list.Get(n)) = 0);\n"
       "  Print(list.Remove(list.Get(n)) = 0);\n  Print(list.GetCount = n);\n"
       "  list.Insert(n, nil);\n  Print(Assigned(list.Last));\n  list.Delete(n);\n"
       "  list.SetCount(n + 2);\n  Print(Assigned(list.Get(n + 1)));\n  list.Put(n + 1, list.First);\n"
       "  Print(list.IndexOf(list.First));\n  list.SetCapacity(n + 10);\n  Print(list.GetCapacity >= n + 10);\n"
       "  list.Lock;\n  list.Lock;\n  list.Unlock;\n  list.Unlock;\n  list.Clear;\n  Print(list.GetCount);\n",
       "TRUE\nTRUE\nTRUE\nTRUE\nTRUE\nTRUE\nTRUE\nFALSE\nFALSE\n0\nTRUE\n0\n"},
      {"  Factory.GetClasses(ItemGUID).Get(-1);\n", "error: Runtime error: (6,32) List index out of bounds (-1)"},
      {"  Factory.GetClasses(ItemGUID).SetCapacity(0);\n", "error: Runtime error: (6,32) List capacity out of bounds (0)"},
      {"  Factory.GetClasses(ItemGUID).SetCount(-1);\n", "error: Runtime error: (6,32) List count out of bounds (-1)"},
      {"  Factory.GetClasses(ItemGUID).Unlock;\n", "error: Runtime error: (6,32) The list is not locked by this thread"},
      {"  Print(Factory.GetClasses('{00000000-0000-0000-0000-000000000001}').GetCount);\n", "0\n"},
  };
  // The first case stops its player before it ends, since the cases after it use the same
  // instance.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(Run(declarations, c.body), c.printed);
  }
}

// The source a playing player holds, as a script steers it; the file item's tag handler reading the
// length and the tags of a lame-made MP3.
TEST_F(TPlayoutScripts, PlayersSourceAndFileTagHandler) {
  const std::string a = Ramp("src-a.wav", 3), b = Ramp("src-b.wav", 2);
  // The control is cleared first, so src-a is entry 0 and the one the player takes up. Times are
  // multiplied by ten and rounded, so three seconds print as 30 and small deviations do not
  // matter. The position is set after the pause has been handled; while playing, it could move on
  // before being read, and 15 would not be certain.
  EXPECT_EQ(Run("var control: IPlaybackControl;\n  source: IAudioSource;\n",
                "  control := Playlist(0);\n  control.Clear;\n"
                "  control.Add(Factory.CreateFilePlaylistItem('" + a + "', []));\n"
                "  control.Add(Factory.CreateFilePlaylistItem('" + b + "', []));\n  Settle;\n"
                "  ExecuteCommand('PLAYER 1-1 START');\n  Settle;\n"
                "  source := control.GetPlayer(0).GetSource;\n"
                "  Print(source.GetIsPlaying);\n  Print(ExtractFileName(source.GetItem.GetTitle));\n"
                "  Print(Round(source.GetDuration * 10));\n  Print(source.IsCueable);\n  Print(source.IsGrowing);\n"
                "  source.SetVolume(0.5);\n  Print(source.GetVolume);\n"
                "  source.SetAmplification(-6);\n  Print(source.GetAmplification);\n"
                "  source.Pause;\n  Settle;\n  Print(source.GetIsPlaying);\n"
                "  source.SetPosition(1.5);\n  Print(Round(source.GetPosition * 10));\n"
                "  source.Stop;\n  Settle;\n  Print(source.GetIsPlaying);\n"),
            "TRUE\nsrc-a\n30\nTRUE\nFALSE\n0.5\n-6\nFALSE\n15\nFALSE\n");

  // The instance's layout of controls, players and cart players as a record.
  const TPlayoutConfig layout = dynamic_cast<IInstanceServices&>(*start.env.instance).GetPlayoutConfig();
  // Element 0 is read below, so an empty list has to end the test here.
  ASSERT_GE(layout.PlayerCount.size(), 1u);
  // The expected numbers come from the native record, not from constants, so a different layout in
  // the test setup does not break the comparison.
  EXPECT_EQ(Run("var layout: TPlayoutConfig;\n",
                "  layout := Instance.GetPlayoutConfig;\n  Print(layout.PlaybackControlCount);\n"
                "  Print(Length(layout.PlayerCount));\n  Print(layout.PlayerCount[0]);\n  Print(layout.CartPlayerCount);\n"),
            std::to_string(layout.PlaybackControlCount) + "\n" + std::to_string(layout.PlayerCount.size()) + "\n" +
                std::to_string(layout.PlayerCount[0]) + "\n" + std::to_string(layout.CartPlayerCount) + "\n");

  namespace fx = audio::fixtures;
  const std::string wav = start.env.TempFile("tagged.wav"), mp3 = start.env.TempFile("tagged.mp3");
  // One second of sound, which the tag handler should later report as 10 tenths.
  fx::MakeSine(wav, fx::Format::Wav, {1.0});
  // Needs the lame encoder on the machine. The tags are written as ID3v2 alone, in which TIT2 is
  // the title frame that the script asks for by name.
  fx::RunChecked("lame", {"--quiet", "--id3v2-only", "--tt", "Morning Song", "--ta", "The Band", wav, mp3});
  // Duration, title and artist are each overwritten before the matching read, so the right values
  // afterwards must have come from the file and not from the creation of the item.
  // ReadNativeTagsEx reports through its two variables whether it found cue points and an
  // amplification; this file gives FALSE for both. ReadTags returns FALSE here as well, although
  // the native tags can be read.
  EXPECT_EQ(Run("var item: IFilePlaylistItem;\n  plain: IPlaylistItem;\n  handler: IFileTypeHandler;\n"
                "  cues, amplification: boolean;\n",
                "  item := Factory.CreateFilePlaylistItem('" + mp3 + "', []);\n  plain := item as IPlaylistItem;\n"
                "  handler := item.GetFileTypeHandler;\n"
                "  Print(fthcReadDuration in handler.GetCapabilities);\n"
                "  plain.SetDuration(0);\n  handler.ReadDuration;\n  Print(Round(plain.GetDuration * 10));\n"
                "  Print(handler.GetTagData('TIT2'));\n"
                "  plain.SetTitle('x');\n  handler.ReadNativeTags;\n  Print(plain.GetTitle);\n"
                "  plain.SetArtist('y');\n  handler.ReadNativeTagsEx(cues, amplification);\n"
                "  Print(plain.GetArtist);\n  Print(cues);\n  Print(amplification);\n"
                "  Print(handler.ReadTags);\n"),
            "TRUE\n10\nMorning Song\nMorning Song\nThe Band\nFALSE\nFALSE\nFALSE\n");
}

}  // namespace
}  // namespace velora
