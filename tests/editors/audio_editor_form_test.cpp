// The external audio editor launcher: a stub editor records the arguments it was started with,
// the window offers OK only once the file's size or modification time differ, and a start that
// cannot happen is reported in the window instead of waiting silently.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "editors/audio/audio_editor_form.h"
#include "editors_test_support.h"
#include "gui/gui_instance.h"
#include "gui/gui_test_support.h"

namespace velora {
namespace {

using test::Find;

class AudioEditorLauncher : public ::testing::Test {
 protected:
  AudioEditorLauncher() : gui(dir.path()) {}

  IConfiguration& Config() { return GuiConfig(gui.instance); }
  void Configure(const QString& executable, const QString* parameters = nullptr) {
    Config().WriteString(ccMain, QStringLiteral("AudioEditor"), QStringLiteral("Executable"),
                         executable);
    if (parameters)
      Config().WriteString(ccMain, QStringLiteral("AudioEditor"), QStringLiteral("Parameters"),
                           *parameters);
  }
  // A stub editor that writes one line per argument into `record` (whole, once it is done).
  QString StubEditor(const QString& record) {
    const QString path = dir.filePath(QStringLiteral("stub-editor"));
    QFile script(path);
    EXPECT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > "
                                "\"%1.part\"\nmv \"%1.part\" \"%1\"\n")
                     .arg(record)
                     .toUtf8());
    script.close();
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    return path;
  }
  QString AudioFile(const QString& name) {
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("RIFF0000WAVE");
    return path;
  }
  static void Touch(const QString& path, qint64 ms) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(
        file.setFileTime(QDateTime::fromMSecsSinceEpoch(ms), QFileDevice::FileModificationTime));
  }
  static qint64 Modified(const QString& path) {
    return QFileInfo(path).lastModified().toMSecsSinceEpoch();
  }

  QTemporaryDir dir;
  test::TGUIInstance gui;
};

TEST_F(AudioEditorLauncher, FileNameWithBlanksQuoteAndSemicolonArrivesAsOneArgument) {
  const QString record = dir.filePath(QStringLiteral("args.txt"));
  const QString audio = AudioFile(QStringLiteral("my \"best\" take; rm -rf x.wav"));
  Configure(StubEditor(record));  // the default parameters: "$FILENAME" in quotes
  TAudioEditorForm form(nullptr, audio, gui.instance);
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Edit Audio"));
  EXPECT_EQ(form.StatusPanel()->text(), QStringLiteral("Waiting for file to change..."));
  ASSERT_TRUE(test::RunEventsUntil([&] { return QFile::exists(record); }));
  QFile file(record);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(file.readAll()), audio + QLatin1Char('\n'));

  // Parameters around the name stay separate arguments; the name inside one stays inside it.
  EXPECT_EQ(AudioEditorArguments(QStringLiteral("-o \"$FILENAME\" --in=$FILENAME"), audio),
            QStringList({"-o", audio, "--in=" + audio}));
}

TEST_F(AudioEditorLauncher, OkOnlyAfterSizeOrTimeChangeAndCancelReturnsFalse) {
  const QString audio = AudioFile(QStringLiteral("take.wav"));
  Touch(audio, 1700000000000);
  // An editor that does nothing: the test plays its part.
  Configure(QStringLiteral("true"));
  {
    TAudioEditorForm form(nullptr, audio, gui.instance);
    auto* ok = Find<QPushButton>(&form, QStringLiteral("btnOk"));
    form.CheckFile();
    EXPECT_FALSE(ok->isEnabled());
    // Same size, same second, 400 ms later: the milliseconds tell.
    Touch(audio, 1700000000400);
    form.CheckFile();
    EXPECT_TRUE(ok->isEnabled());
    EXPECT_EQ(form.StatusPanel()->text(), QStringLiteral("File was modified, click OK to save."));
  }
  {
    TAudioEditorForm form(nullptr, audio, gui.instance);
    QFile file(audio);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("more");
    file.close();
    Touch(audio, 1700000000400);
    form.CheckFile();
    EXPECT_TRUE(Find<QPushButton>(&form, QStringLiteral("btnOk"))->isEnabled());
  }

  // Modal: a change and then Cancel answers false; a change and OK answers true.
  for (const char* button : {"btnCancel", "btnOk"}) {
    QTimer::singleShot(0, [&, button] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* form = dynamic_cast<TAudioEditorForm*>(w)) {
          Touch(audio, Modified(audio) + 1000);
          form->CheckFile();
          QTest::mouseClick(Find<QPushButton>(form, QLatin1String(button)), Qt::LeftButton);
        }
    });
    EXPECT_EQ(OpenInAudioEditor(gui.instance, audio), QLatin1String(button) == "btnOk") << button;
  }
}

TEST_F(AudioEditorLauncher, FailedStartAndUnreadableFileShowAnErrorAndCancelStays) {
  const QString audio = AudioFile(QStringLiteral("take.wav"));
  struct TCase {
    QString executable;
    QString file;
    QString status;
  };
  const TCase cases[] = {
      {QString(), audio, QStringLiteral("Error: No program given")},
      {QStringLiteral("no-such-editor-here"), audio,
       QStringLiteral("Error: Program not found: no-such-editor-here")},
      {dir.filePath(QStringLiteral("missing/editor")), audio,
       QStringLiteral("Error: Program not found: ") +
           dir.filePath(QStringLiteral("missing/editor"))},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.executable.toStdString());
    Configure(c.executable);
    TAudioEditorForm form(nullptr, c.file, gui.instance);
    EXPECT_EQ(form.StatusPanel()->text(), c.status);
    EXPECT_FALSE(Find<QPushButton>(&form, QStringLiteral("btnOk"))->isEnabled());
    EXPECT_TRUE(Find<QPushButton>(&form, QStringLiteral("btnCancel"))->isEnabled());
  }
  Configure(QStringLiteral("true"));
  TAudioEditorForm missing(nullptr, dir.filePath(QStringLiteral("gone.wav")), gui.instance);
  EXPECT_TRUE(missing.StatusPanel()->text().startsWith(QStringLiteral("Error: ")));
  EXPECT_THROW(ReadFileProps(dir.filePath(QStringLiteral("gone.wav"))), Exception);
}

}  // namespace
}  // namespace velora
