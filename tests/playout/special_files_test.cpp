// Commands, pages and page lists naming what is no regular file (a named pipe, a link to an
// endless device, a folder, a huge file): each is refused at once with the file's name, and the
// thread that read it goes on working.
#include <gtest/gtest.h>

#include "cartwall_test_support.h"
#include "common/special_files.h"
#include "playback_test_support.h"

namespace velora {
namespace {

using test::ErrorOf;
using test::MakeSpecialFiles;
using test::ReturnsPromptly;
using test::TCartwallEnv;
using test::TPlaybackEnv;
using test::TPlayoutEnv;
using test::TSpecialFile;

bool Logged(const QStringList& log, const QString& prefix) {
  return std::any_of(log.begin(), log.end(), [&](const QString& l) { return l.startsWith(prefix); });
}

// The playlist's file commands for audio files (their tags and audio are read as they are
// imported); a large audio file is no error, so it is left out. Playlist files are read by the
// playlist's own load, held to the same in the exchange tests.
TEST(SpecialFiles, PlaylistFileCommandsRefuseThemAndTheListStaysAsItWas) {
  struct TCase {
    const char* command;
    const char* line;
  };
  const TCase cases[] = {
      {"PLAYLIST 1 INSERTFILE %1", "Error inserting %1: Cannot open file \"%1\": "},
      {"PLAYLIST 1 ADDFILE %1", "Error adding %1: Cannot open file \"%1\": "},
  };
  for (const TCase& c : cases) {
    TPlaybackEnv s;
    s.Start();
    auto a = s.Item(QStringLiteral("A"), 3);
    s.pc->Add(a);
    s.Settle();
    for (const TSpecialFile& file : MakeSpecialFiles(s.p.env.root.filePath(QStringLiteral("special")), QStringLiteral(".mp3"))) {
      if (QFileInfo(file.path).isFile()) continue;
      SCOPED_TRACE(std::string(c.command) + ", " + file.kind);
      ReturnsPromptly([&] {
        s.Services().GetRemoteController()->ExecuteCommand(QString::fromLatin1(c.command).arg(file.path));
        s.Settle();
      });
      ASSERT_EQ(s.pc->GetCount(), 1);
      EXPECT_EQ(s.pc->GetItem(0), a);
      const QStringList log = s.Log();
      EXPECT_TRUE(Logged(log, QString::fromLatin1(c.line).arg(file.path))) << log.join(u'\n').toStdString();
    }
  }
}

TEST(SpecialFiles, CartwallPagesPageListsAndLoadsRefuseThem) {
  TCartwallEnv w;
  w.Start();
  auto old = w.Cart("old.wav", 1, {0, 0});
  const QString pages = w.s.env.root.filePath(QStringLiteral("pages"));
  for (const TSpecialFile& file : MakeSpecialFiles(pages, QStringLiteral(".vcp"))) {
    SCOPED_TRACE(file.kind);
    QString error = ErrorOf([&] { w.Page()->LoadFromFile(file.path); });
    EXPECT_TRUE(error.contains(file.path)) << error.toStdString();
    error = ErrorOf([&] { w.control->LoadPageListFromFile(file.path); });
    EXPECT_TRUE(error.contains(file.path)) << error.toStdString();
    // A large audio file is no error for a cart.
    if (QFileInfo(file.path).isFile()) continue;
    ReturnsPromptly([&] {
      w.SendCommand(QStringLiteral("CARTWALL 1 LOAD ") + file.path);
      TPlayoutEnv::Settle();
    });
    EXPECT_TRUE(w.s.env.LogLines().join(u'\n').contains(QStringLiteral("Unable to load %1 into cart 1").arg(file.path)));
  }
  Ref<ICartwallItemList> items = w.Page()->GetItems();
  ASSERT_EQ(items->GetCount(), 1);
  EXPECT_EQ(items->GetItem(0), old);

  // A page list naming them opens an empty page for each and logs each by its name.
  const QString preset = w.s.env.root.filePath(QStringLiteral("special.vcpx"));
  QByteArray list = "<CartwallPageList>";
  const auto files = MakeSpecialFiles(w.s.env.root.filePath(QStringLiteral("listed")), QStringLiteral(".vcp"));
  for (const TSpecialFile& file : files)
    list += "<CartwallPage Filename=\"" + file.path.toUtf8() + "\"/>";
  list += "</CartwallPageList>";
  {
    QFile out(preset);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(list);
  }
  EXPECT_EQ(ErrorOf([&] {
              w.control->LoadPageListFromFile(preset);
              TPlayoutEnv::Settle();
            }),
            QString());
  EXPECT_EQ(w.control->GetPages()->GetCount(), int(files.size()));
  const QString log = w.s.env.LogLines().join(u'\n');
  for (const TSpecialFile& file : files)
    EXPECT_TRUE(log.contains(QStringLiteral("Unable to load cart wall page %1").arg(file.path))) << file.kind;
}

}  // namespace
}  // namespace velora
