// The whole stored form of an item as a studio writes it: every field, cue positions, an envelope,
// attributes, an icon, start and stop actions and cue data read back equal from XML and from the
// tree, through the factory's builders, and the XML is well-formed for outside tools.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include "action_test_support.h"
#include "item_test_support.h"

namespace velora {
namespace {

using namespace velora::test;

// The name is what tells the recorded actions apart after reading: one named "start" is later
// expected to give the caption "Record start".
Ref<TRecordingAction> RecordingAction(const Ref<IInstanceData>& instance, const QString& name) {
  auto action = CreateObject<TRecordingAction>(instance);
  action->SetName(name);
  return action;
}

TEST(StudioCheck, AFullItemReadsBackEqualFromXMLAndTheTree) {
  TItemInstance f;
  // The item class and the action classes are registered before anything is read, because the
  // factory makes objects only for identifiers it has a class for.
  f.Factory().RegisterClass(IID_IPlaylistItem, CreateAdapter<TTestCueableItem>(), 0);
  RegisterTestActions(f.Factory());

  auto item = CreateObject<TTestCueableItem>(f.instance);
  // The title mixes non-ASCII letters with an ampersand and angle brackets, so it survives only if
  // the XML writer escapes markup and the encoding holds in both directions.
  item->SetTitle(QStringLiteral("Ünïcödé & <Title>"));
  item->SetArtist(QStringLiteral("Artist"));
  item->SetItemType(pitMusic);
  item->SetDuration(215.25);
  item->SetEndType(QStringLiteral("Cold"));
  item->SetComment(QStringLiteral("line one\nline two"));
  item->SetDatabase(QStringLiteral("{7E1C0A34-1F0B-4B8E-9C55-2B1A66E0A001}"));
  item->SetDatabaseID(QStringLiteral("1234"));
  item->SetExternalID(QStringLiteral("EXT-9"));
  item->SetTiming(timHard);
  // The time is a fraction of a day: 18:30 is 66600 seconds, and 66600 / 86400 is about 0.770833.
  // That has no exact binary form, yet it is compared exactly below, so the stored text must keep
  // enough digits.
  item->SetFixTime((18 * 3600 + 30 * 60) / 86400.0);
  item->SetFixTimeFrame(120);
  item->SetIconFilename(QStringLiteral("cover.png"));
  item->GetIconData()->SetBase64String(QStringLiteral("iVBORw0KGgo="));
  item->GetAttributes()->SetValue(QStringLiteral("Genre"), QStringLiteral("Pop"));
  item->GetAttributes()->SetValue(QStringLiteral("Year"), QStringLiteral("1999"));
  item->SetOptions({pioNoLogging, pioFadeOnStop});
  item->SetCustomized(true);
  item->SetColor(0x00FF8000);
  item->SetFadeDuration(1.5);
  item->SetAmplification(-2.5);
  item->SetPadding(0.75);
  item->SetTempo(1.25f);
  item->SetPitch(-0.5f);
  item->SetCuePosition(ptCueIn, 1.2);
  item->SetCuePosition(ptRamp1, 14.5);
  item->SetCuePosition(ptStartNext, 205);
  item->SetCuePosition(ptFadeOut, 207);
  item->SetCuePosition(ptCueOut, 212.125);
  item->GetVolumeEnvelope()->AddPoint(0, 0, {});
  // One point has an empty text and this one has "duck", so both cases go through the stored
  // forms.
  item->GetVolumeEnvelope()->AddPoint(10.5, -6, QStringLiteral("duck"));
  item->GetStartActions()->Add(RecordingAction(f.instance, QStringLiteral("start")));
  item->GetStopActions()->Add(RecordingAction(f.instance, QStringLiteral("stop")));
  // The track at 60 is added before the actions at 90, which makes the actions item index 1 in the
  // check on the copies.
  auto track = CreateObject<TTrackCueDataItem>(f.instance, 60.0);
  track->SetTitle(QStringLiteral("Part two"));
  track->SetArtist(QStringLiteral("Band"));
  item->GetCueData()->Add(track);
  auto actions = CreateObject<TActionsCueDataItem>(f.instance, 90.0);
  actions->GetActions()->Add(RecordingAction(f.instance, QStringLiteral("at 90")));
  item->GetCueData()->Add(actions);

  // Written as a file would be, and checked by an outside parser.
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("item.xml"));
  item->GetXMLDoc()->SaveToFile(path, true);
  QProcess lint;
  const QString xmllint = QStandardPaths::findExecutable(QStringLiteral("xmllint"));
  // A missing tool fails the test instead of skipping the outside check.
  ASSERT_FALSE(xmllint.isEmpty()) << "xmllint missing (libxml2-utils)";
  lint.start(xmllint, {QStringLiteral("--noout"), QStringLiteral("--nonet"), path});
  // This is also false when the process could not start, and the exit code means something only
  // once it has finished.
  ASSERT_TRUE(lint.waitForFinished(60000));
  EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().toStdString();

  auto fromXML = f.Factory().CreatePlaylistItemFromXML(CreateXMLDocFromFile(path)->GetDocumentElement());
  // The tree goes out to JSON text and is parsed again, so this copy is built from text rather
  // than from the objects the item saved.
  auto fromTree = f.Factory().CreatePlaylistItemFromPersistentObject(
      JSONToPersistentStorage(item->Save(0)->AsJSon(true, true))->AsObject());
  for (const auto& copy : {fromXML, fromTree}) {
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->Equals(item)) << copy->Save(0)->AsJSon(true, false).toStdString() << "\n---\n"
                                    << item->Save(0)->AsJSon(true, false).toStdString();
    // The checks from here on read values directly, so they can show a loss that Equals might pass
    // over.
    EXPECT_EQ(copy->GetHash(0), item->GetHash(0));
    EXPECT_EQ(copy->GetFixTime(), item->GetFixTime());
    EXPECT_EQ(copy->GetIconData()->GetBase64String(), QStringLiteral("iVBORw0KGgo="));
    EXPECT_EQ(copy->GetStartActions()->GetCaptions(), QStringLiteral("Record start"));
    EXPECT_EQ(copy->GetCueData()->GetItem(1)->GetParameters(), QStringLiteral("Record at 90"));
    EXPECT_DOUBLE_EQ(copy->GetCuePosition(ptCueOut), 212.125);
    EXPECT_EQ(copy->GetVolumeEnvelope()->GetCount(), 2);
  }
}

}  // namespace
}  // namespace velora
