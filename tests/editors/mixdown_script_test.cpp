// The mixdown's script procedures in an instance with the mixdown and scripting modules: a script
// renders a playlist of sox-made items into files with the defaults and with every argument, and a
// nil playlist is a run-time error.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include "../audiolib/fixtures.h"
#include "audiolib/decode_channel.h"
#include "editors_test_support.h"
#include "module_script_support.h"
#include "scripting/scripting_module.h"

namespace velora {
namespace {

namespace fx = audio::fixtures;

TEST(MixdownScript, ProceduresRenderAPlaylistIntoFilesOnTheScriptsThread) {
  ASSERT_TRUE(fx::HaveProgram("sox"));
  QTemporaryDir root;
  TModuleClassList classes{&TCoreModule::ModuleClass(), &TBassAudioModule::ModuleClass(), &TMixdownModule::ModuleClass(),
                           &TCoreGUIModule::ModuleClass(), &scripting::TScriptingModule::ModuleClass()};
  test::TGUIInstance gui(root.path(), classes);
  test::RegisterPrint(gui.instance);
  const QString a = root.path() + QStringLiteral("/a.wav"), b = root.path() + QStringLiteral("/b.wav");
  fx::MakeSine(a.toStdString(), fx::Format::Wav, {1.0, 44100, 2, 440.0, -6.0});
  fx::MakeSine(b.toStdString(), fx::Format::Wav, {0.5, 44100, 2, 660.0, -6.0});
  const std::string folder = root.path().toStdString() + "/";
  EXPECT_EQ(test::RunWithPlugins(
                gui.instance,
                "var list: IPlaylist;\nbegin\n  list := Factory.CreatePlaylist;\n"
                "  list.InsertFile(0, '" + a.toStdString() + "', [fitDuration]);\n"
                "  list.InsertFile(1, '" + b.toStdString() + "', [fitDuration]);\n"
                "  Print(list.GetDuration);\n"
                "  MixdownPlaylist(list, '" + folder + "plain', effWAV16, 128, esmStereo);\n  Print('plain');\n"
                "  MixdownPlaylistEx(list, '" + folder + "every.wav', effWAV16, 128, esmStereo, 22050, '', [0]);\n"
                "  Print('every');\n"
                "  MixdownPlaylistEx(list, '" + folder + "none.wav', effWAV16, 128, esmStereo, 22050, '', [5]);\n"
                "  Print('none');\n"
                "  MixdownPlaylist(nil, '" + folder + "nil.wav', effWAV16, 128, esmStereo);\nend.\n"),
            "1.5\nplain\nevery\nnone\nerror: Runtime error: (13,3) Null Pointer Exception");
  struct Case {
    const char* file;
    int rate;
    double seconds;
  } cases[] = {{"plain.wav", 44100, 1.5}, {"every.wav", 22050, 1.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto decoded = audio::DecodeChannel::OpenFile(folder + c.file);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->SampleRate(), c.rate);
    EXPECT_NEAR(decoded->BytesToSeconds(decoded->LengthBytes()), c.seconds, 0.05);
  }
  // Outside the included regions nothing is rendered: the file holds the header alone.
  EXPECT_EQ(QFileInfo(root.path() + QStringLiteral("/none.wav")).size(), 44);
  EXPECT_FALSE(QFileInfo::exists(root.path() + QStringLiteral("/nil.wav")));
}

}  // namespace
}  // namespace velora
