// Scripts in a playout instance rendered offline on the no-audio output: playlists made through the
// factory, the playback controls, their players and the cart wall, reached through the shared API.
#include <gtest/gtest.h>

#include "application/factory.h"
#include "application/factory_class.h"
#include "framework/class_attributes.h"
#include "framework/exception.h"
#include "playout_instance_test_support.h"
#include "script/velora_script.h"
#include "scripting/shared_api_plugin.h"

namespace velora {
namespace {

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
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info =
        TClassInfo::Make<TTestRoutines>({ClassIDAttribute("TestRoutines"), ClassDescriptionAttribute("Test")});
    return info;
  }
  void OnCreate(const Ref<IScript>&) override {}
  void OnCompile(const Ref<IScript>& iScript) override {
    iScript->AddFunction([](script::NativeCall& c) { Printed() += c.Text(0) + "\n"; }, "procedure Print(const s);");
    iScript->AddFunction([](script::NativeCall&) { test::TPlayoutStart::Settle(); }, "procedure Settle;");
  }
  void Finalize() override {}
};

// What the script printed, then its error when it failed.
std::string RunScript(const Ref<IInstanceData>& instance, const std::string& declarations, const std::string& body,
                      const Ref<IPlaylist>& current = nullptr) {
  auto script = TVeloraScript::Create(instance, current);
  script->ScriptFilename = "api.vrs";
  script->Source = QString::fromStdString(declarations + "begin\n" + body + "end.\n");
  Printed().clear();
  try {
    script->Compile();
    script->Execute();
  } catch (const Exception& e) {
    return Printed() + "error: " + e.Message().toStdString();
  }
  return Printed();
}

struct TPlayoutScripts : ::testing::Test {
  void SetUp() override {
    start.Start(test::ClassesWithCartwall());
    IFactory* factory = dynamic_cast<IInstanceServices&>(*start.env.instance).GetFactory();
    factory->RegisterClass(QString::fromLatin1(IScriptPlugin::IID), CreateAdapter<TTestRoutines>(), 0);
    scripting::RegisterSharedScriptApi(*factory);
  }
  std::string Run(const std::string& declarations, const std::string& body, const Ref<IPlaylist>& current = nullptr) {
    return RunScript(start.env.instance, declarations, body, current);
  }
  std::string Ramp(const std::string& name, double seconds) {
    return test::MakeRamp(start.env.TempFile(name), seconds);
  }
  test::TPlayoutStart start;
};

TEST_F(TPlayoutScripts, BuildsAPlaylistAndStartsThePlayerByCommand) {
  const std::string a = Ramp("a.wav", 3), b = Ramp("b.wav", 2);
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
    SCOPED_TRACE(c.body);
    EXPECT_EQ(Run("", c.body), c.printed);
  }
  // A selection holds for the rest of the run; a failed one keeps it.
  if (Run("", "  Print(PlaylistCount);\n") != "1\n") {
    EXPECT_EQ(Run("", "  Print(SelectPlaylist(1));\n  Print(SelectPlaylist(PlaylistCount));\n"
                      "  Print(CurrentPlaybackControl.GetIndex);\n  Print(CurrentPlaylist.GetIndex);\n"),
              "TRUE\nFALSE\n1\n1\n");
  }
}

TEST_F(TPlayoutScripts, InterfaceCastsFollowTheNativeObject) {
  const std::string a = Ramp("cast.wav", 1);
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
  EXPECT_EQ(Run("var wall: ICartwallControl;\n",
                "  wall := Cartwall;\n  Print(Assigned(wall));\n  Print(wall.GetPages.GetCount > 0);\n"
                "  Print(wall.GetActivePage.GetItems.GetCount >= 0);\n"),
            "TRUE\nTRUE\nTRUE\n");
}

TEST_F(TPlayoutScripts, CurrentPlaylistIsTheScriptsOwnWhenItHasOne) {
  Ref<IPlaylist> own = dynamic_cast<IInstanceServices&>(*start.env.instance).GetFactory()->CreatePlaylist();
  own->SetTitle(QStringLiteral("own list"));
  EXPECT_EQ(Run("", "  Print(CurrentPlaylist.GetTitle);\n", own), "own list\n");
}

}  // namespace
}  // namespace velora
