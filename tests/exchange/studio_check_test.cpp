// A studio's day saved as a ".vrp" file: every entry reads back equal, and the file is XML that
// outside tools accept.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

#include "exchange_test_support.h"

namespace velora {
namespace {

using namespace velora::test;

TEST(StudioCheck, TwentyEntriesSavedAsAPlaylistFileLoadBackEqual) {
  TExchangeInstance f;
  Ref<IPlaylist> list = f.Factory().CreatePlaylist();
  list->SetTitle(QStringLiteral("Früh & <Spät>"));
  list->SetBaseTime(46000.25);
  const TPlaylistItemState states[] = {pisNormal, pisPlayed, pisSkipped};
  // States change with i % 3 and flags with i % 2, so any six entries in a row pair each of the
  // three states with and without pifDummy.
  for (int i = 0; i < 20; ++i) {
    Ref<IPlaylistItem> item = f.Append(list, i % 5 == 4 ? QStringLiteral("Break") : QStringLiteral("TestCueable"),
                                       QStringLiteral("Entry %1").arg(i), 0);
    Ref<IPlaylistItemMetadata> entry = list->GetMetadata(i);
    entry->SetState(states[i % 3]);
    if (i % 2) entry->SetFlags(TPlaylistItemFlags{pifDummy});
    // Entries 4, 9, 14 and 19 are breaks and stop here: the later comparison covers their state
    // and flags, but duration, artist and cue positions keep whatever they had on creation.
    if (i % 5 == 4) continue;
    item->SetDuration(120 + i * 1.5);
    item->SetArtist(QStringLiteral("Artist %1").arg(i));
    if (i % 4 == 0) {
      item->SetTiming(i % 8 ? timSoft : timHard);
      // A time of day as a fraction of a day. Entry 12 gets (21600 + 7200) / 86400, a third, which
      // no finite decimal text holds exactly, so the file must carry enough digits for the exact
      // comparison below.
      item->SetFixTime((6 * 3600 + i * 600) / 86400.0);
      item->SetFixTimeFrame(30);
    }
    item->SetCuePosition(ptCueIn, 0.5 + i / 10.0);
    item->SetCuePosition(ptStartNext, 110 + i);
    item->SetCuePosition(ptFadeOut, 112.25 + i);
  }
  const QString path = f.Path(QStringLiteral("day.vrp"));
  list->SaveToFile(path);

  QProcess lint;
  const QString xmllint = QStandardPaths::findExecutable(QStringLiteral("xmllint"));
  ASSERT_FALSE(xmllint.isEmpty()) << "xmllint missing (libxml2-utils)";
  // With --noout the tool only parses and reports errors, and --nonet keeps it from fetching
  // anything over the network.
  lint.start(xmllint, {QStringLiteral("--noout"), QStringLiteral("--nonet"), path});
  ASSERT_TRUE(lint.waitForFinished(60000));
  // The exit code means something only after a normal exit, so a crash of the tool is checked for
  // separately.
  EXPECT_EQ(lint.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().toStdString();

  Ref<IPlaylist> back = f.Factory().CreatePlaylist();
  back->LoadFromFile(path);
  EXPECT_EQ(back->GetTitle(), list->GetTitle());
  EXPECT_DOUBLE_EQ(back->GetBaseTime(), list->GetBaseTime());
  ASSERT_EQ(back->GetCount(), 20);
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(back->GetItem(i)->Equals(list->GetItem(i)));
    EXPECT_EQ(back->GetMetadata(i)->GetUniqueID(), list->GetMetadata(i)->GetUniqueID());
    EXPECT_EQ(back->GetMetadata(i)->GetState(), list->GetMetadata(i)->GetState());
    EXPECT_EQ(back->GetMetadata(i)->GetFlags(), list->GetMetadata(i)->GetFlags());
    // Compared bit for bit, unlike the base time above, where EXPECT_DOUBLE_EQ allows a few units
    // in the last place.
    EXPECT_EQ(back->GetItem(i)->GetFixTime(), list->GetItem(i)->GetFixTime());
  }
  // Comparing the whole XML text also catches a difference in written fields that the loop does
  // not ask for.
  EXPECT_EQ(back->GetXML(false), list->GetXML(false));
}

}  // namespace
}  // namespace velora
