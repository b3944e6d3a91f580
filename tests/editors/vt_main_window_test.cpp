// Voice tracking a playlist file, as the stand-alone role "vt" does: on the no-audio output with a
// virtual clock, the recorder runs modally between the file's first two items, SAVE writes the
// playlist with the voice track after item 1 as "<file>-vt.vrp" and gives exit code 1, CANCEL
// writes nothing; wrong arguments and unreadable files end with their message. And the role's
// start through the program's start-up.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "vt_test_support.h"
#include "application/audio_device_config.h"
#include "application/crash_report.h"
#include "application/factory.h"
#include "application/instance_services.h"
#include "application/startup.h"
#include "editors/vt/vt_main_window.h"
#include "editors/vt/vt_module.h"
#include "editors/vt/vt_recorder_form.h"
#include "engine/bass_audio_module.h"
#include "engine/encoder/file_encoder_settings.h"
#include "exchange/exchange_module.h"
#include "framework/strings.h"
#include "gui/graphic_button.h"
#include "gui/gui_test_support.h"
#include "model/core_module.h"
#include "model/file_item.h"
#include "model/playlist.h"

namespace velora {
namespace {

using namespace velora::test;


// The engine, the voice-tracking module and the playlist file formats.
const TModuleClassList& VTFileClasses() {
  static const TModuleClassList classes{&TCoreModule::ModuleClass(), &TBassAudioModule::ModuleClass(),
                                        &TVTModule::ModuleClass(), &TPlaylistFilesModule::ModuleClass()};
  return classes;
}

struct TVTFileRunFixture : ::testing::Test {
  TPlayoutEnv s{false};
  QStringList messages;

  void SetUp() override {
    s.env.Start({}, VTFileClasses());
    s.device = NoAudioDevice(s.env);
    AssignVTNodesToNoAudio(s.Services());
    Ref<IVTModule> module = RequireVTModule(s.env.instance);
    std::dynamic_pointer_cast<TBassFileEncoderSettings>(module->GetFileEncoderSettings())->SetAudioFormat(effWAV16);
  }
  void TearDown() override {
    SettleWithEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SettleWithEvents();
  }
  IFactory& Factory() { return *s.Services().GetFactory(); }
  // A playlist file of `count` sox-made items ("1.wav", "2.wav"...).
  QString PlaylistFile(int count) {
    Ref<IPlaylist> playlist = Factory().CreatePlaylist();
    for (int i = 1; i <= count; ++i) playlist->Add(s.Ramp(std::to_string(i) + ".wav", 20));
    const QString name = s.env.root.filePath(QStringLiteral("show.vrp"));
    playlist->SaveToFile(name);
    return name;
  }
  int Run(const QStringList& arguments) {
    return RunVoiceTrackingFile(s.env.instance, arguments, [this](const QString& text) { messages << text; });
  }
  // What the recorder does: a recording of about a second, the take focused, then `finish`.
  TModalResponder::TAction RecordAndPress(bool save) {
    return [this, save](QWidget* modal) {
      auto* form = dynamic_cast<TVTRecorderForm*>(modal);
      ASSERT_TRUE(form);
      if (!save) {
        Click(form->CancelButton());
        return;
      }
      RenderFrames(s.env, Frames(0.1));
      SettleWithEvents();
      Click(form->RecordButton());
      SettleWithEvents();
      for (int i = 0; i < 10; ++i) {
        RenderFrames(s.env, Frames(0.1));
        SettleWithEvents();
      }
      Click(form->RecordStopButton());
      SettleWithEvents();
      QTreeWidget* takes = form->Takes();
      ASSERT_EQ(takes->topLevelItemCount(), 1);
      QTest::mouseClick(takes->viewport(), Qt::LeftButton, {}, takes->visualItemRect(takes->topLevelItem(0)).center());
      Click(form->SaveButton());
    };
  }
};

QString FilenameOf(const Ref<IPlaylistItem>& item) {
  auto file = std::dynamic_pointer_cast<IFilePlaylistItem>(item);
  return file ? QFileInfo(file->GetFilename()).fileName() : QString();
}

TEST_F(TVTFileRunFixture, SaveWritesTheVoiceTrackAfterTheFirstItemAndEndsWithOne) {
  VELORA_REQUIRE_SOX();
  struct TCase {
    int items;
    QStringList expected;  // file names in the written playlist; "VT" for the voice track
  };
  for (const TCase& c : {TCase{2, {"1.wav", "VT", "2.wav"}}, TCase{1, {"1.wav", "VT"}}, TCase{0, {"VT"}}}) {
    SCOPED_TRACE(c.items);
    const QString file = PlaylistFile(c.items);
    const QString written = file + QStringLiteral("-vt.vrp");
    QFile::remove(written);
    TModalResponder responder({RecordAndPress(true)});
    EXPECT_EQ(Run({file}), 1);
    EXPECT_TRUE(responder.Done());
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    ASSERT_TRUE(QFileInfo::exists(written));
    Ref<IPlaylist> result = Factory().CreatePlaylistFromFile(written);
    QStringList names;
    for (int i = 0; i < result->GetCount(); ++i) {
      const QString name = FilenameOf(result->GetItem(i));
      if (!name.startsWith(QStringLiteral("VoiceTrack-"))) {
        names << name;
        continue;
      }
      names << QStringLiteral("VT");
      // The voice track was written into the output folder below the root folder.
      const QString path = std::dynamic_pointer_cast<IFilePlaylistItem>(result->GetItem(i))->GetFilename();
      EXPECT_TRUE(QFileInfo(path).isFile()) << path.toStdString();
      EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(s.env.root.filePath(QStringLiteral("VoiceTracks"))).absolutePath());
    }
    EXPECT_EQ(names, c.expected);
    // Item A took the saved take's version: it starts the next item where the recording began.
    if (c.items > 0) { EXPECT_GT(result->GetItem(0)->GetCuePosition(ptStartNext), 0); }
    // The original file is left as it was.
    EXPECT_EQ(Factory().CreatePlaylistFromFile(file)->GetCount(), c.items);
  }
}

TEST_F(TVTFileRunFixture, CancelWritesNothingAndEndsWithZero) {
  VELORA_REQUIRE_SOX();
  const QString file = PlaylistFile(2);
  TModalResponder responder({RecordAndPress(false)});
  EXPECT_EQ(Run({file}), 0);
  EXPECT_TRUE(responder.Done());
  EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral("-vt.vrp")));
  EXPECT_FALSE(QFileInfo::exists(s.env.root.filePath(QStringLiteral("VoiceTracks"))));
  EXPECT_TRUE(messages.isEmpty());
  EXPECT_EQ(TVTRecorderForm::Current(), nullptr);
}

TEST_F(TVTFileRunFixture, WrongArgumentsAndUnreadableFilesEndWithTheirMessageAndZero) {
  const QString missing = s.env.root.filePath(QStringLiteral("missing.vrp"));
  const QString broken = s.env.root.filePath(QStringLiteral("broken.vrp"));
  {
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<not a playlist");
  }
  struct TCase {
    QStringList arguments;
    QString messageStart;
  };
  for (const TCase& c : {TCase{{}, "Usage: -mode vt <playlist filename>"},
                         TCase{{missing, broken}, "Usage: -mode vt <playlist filename>"},
                         TCase{{missing}, "Error loading " + missing + ": "},
                         TCase{{broken}, "Error loading " + broken + ": "}}) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    messages.clear();
    EXPECT_EQ(Run(c.arguments), 0);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(c.messageStart)) << messages[0].toStdString();
    EXPECT_EQ(TVTRecorderForm::Current(), nullptr);
  }
  EXPECT_FALSE(QFileInfo::exists(missing + QStringLiteral("-vt.vrp")));
  EXPECT_FALSE(QFileInfo::exists(broken + QStringLiteral("-vt.vrp")));
}

// The role through the program's start-up: the voice-tracking module offers "vt", its window shows
// the messages in boxes under the recorder's application title, leaves the application's display
// name alone and sets the exit code.
TEST(VTMainWindowStart, TheModeStartsTheRecorderRoleWhoseMessagesEndWithZero) {
  static const TModuleClassList roles{&TVTModule::ModuleClass()};
  QTemporaryDir dir;
  const QString root = dir.filePath(QStringLiteral("root"));
  const QString missing = dir.filePath(QStringLiteral("missing.vrp"));
  struct TCase {
    QString arguments;
    QString message;
  };
  const QString savedTitle = QGuiApplication::applicationDisplayName();
  const TCrashReportSettings savedReporter = GetCrashReportSettings();
  QDir().mkpath(dir.filePath(QStringLiteral("program")));
  for (const TCase& c : {TCase{{}, "Usage: -mode vt <playlist filename>"},
                         TCase{" a.vrp b.vrp", "Usage: -mode vt <playlist filename>"},
                         TCase{" " + missing, "Error loading " + missing + ": "}}) {
    SCOPED_TRACE(c.arguments.toStdString());
    QString shown, caption;
    TModalResponder responder({[&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_TRUE(box);
      shown = box->text();
      caption = box->windowTitle();
      box->button(QMessageBox::Ok)->click();
    }});
    TStartupEnvironment environment;
    environment.CommandLine = QStringLiteral("velora -rootfolder ") + root + QStringLiteral(" -mode vt") + c.arguments;
    environment.ProgramFolder = dir.filePath(QStringLiteral("program"));
    environment.Classes = &roles;
    QStringList startupMessages;
    environment.ShowMessage = [&](const QString& text) { startupMessages << text; };
    EXPECT_EQ(StartApplication(environment), 0);
    EXPECT_TRUE(responder.Done());
    EXPECT_TRUE(shown.startsWith(c.message)) << shown.toStdString();
    EXPECT_EQ(caption, QStringLiteral("T&B ZENTARO Voice Track Recorder"));
    // No application display name: the platform would append it to the recorder's own title.
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), savedTitle);
    EXPECT_TRUE(startupMessages.isEmpty());
  }
  SetCrashReportSettings(savedReporter);
}

}  // namespace
}  // namespace velora
