// The action kinds that put files, streams and playlists into a playlist and drive its automation,
// run on the playout instance's own playback controls: where the items go, what the action asks of
// the playlist afterwards (a start, a fade to the next item, or nothing), and which playlist an
// action addresses.
#include <gtest/gtest.h>

#include "framework/strings.h"
#include "framework/time_values.h"
#include "framework/xml_document.h"
#include "model/file_item.h"
#include "model/playlist_storage.h"
#include "model/standard_action_kinds.h"
#include "playout_action_test_support.h"

namespace velora {
namespace {

using namespace velora::test;

// --- the addressed playlist ----------------------------------------------------------------------

TEST(PlayoutActions, PlaylistMinusOneAddressesTheDefaultPlaylist) {
  struct Case {
    int own, fallback, controls;
    QString result;  // the playlist whose automation the action switched on, or the error text
  };
  const Case cases[] = {
      {-1, 2, 3, "playlist 2"},
      {1, 2, 3, "playlist 1"},
      {1, 0, 3, "playlist 1"},
      {-1, 0, 2, "playlist 0"},
      {5, 0, 2, "Invalid playlist 5"},
      {-1, 2, 2, "Invalid playlist 2"},
      {-1, -1, 2, "Range check error"},  // a negative index is refused by the playout
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.own << " / " << c.fallback << " of " << c.controls);
    TActionPlayout f(c.controls);
    auto action = f.NewKind(QStringLiteral("AutomationOn"));
    EXPECT_EQ(action->GetPlaylist(), -1);  // new actions address the default playlist
    action->SetPlaylist(c.own);
    QString result = ErrorOf([&] { action->Execute(c.fallback, 0); });
    for (int i = 0; i < c.controls; ++i)
      if (f.Control(i)->GetAutomation()) {
        EXPECT_TRUE(result.isEmpty()) << "a second playlist switched";
        result = QStringLiteral("playlist %1").arg(i);
      }
    EXPECT_EQ(result, c.result);
  }
}

// --- files --------------------------------------------------------------------------------------

TEST(PlayoutFileActions, InsertAtTheNextPositionAndStartOrFadeToIt) {
  struct Case {
    const char* id;
    TScene scene;
    int next;  // the playlist's next index in that scene
    int at;
    TAsked asked;
  };
  const Case cases[] = {
      {"PlayFile", {TScene::Playing}, 1, 1, TAsked::Next},
      {"PlayFile", {TScene::Stopped, 1}, 1, 1, TAsked::Play},
      {"PlayFile", {TScene::UnlistedNext}, -1, 0, TAsked::Play},
      {"PlayFile", {TScene::PlayingUnlisted}, 0, 0, TAsked::Next},  // no history: the top
      {"InsertFile", {TScene::Playing, 1}, 2, 2, TAsked::Nothing},
      {"InsertFile", {TScene::UnlistedNext}, -1, 0, TAsked::Nothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << " scene " << c.scene.kind << " next " << c.next);
    TActionPlayout f;
    auto control = f.Control(0);
    f.AddRamps(control, {QStringLiteral("X"), QStringLiteral("Y")});
    f.Enter(control, c.scene);
    if (c.scene.kind != TScene::UnlistedNext) { ASSERT_EQ(control->GetNextIndex(), c.next); }
    const QString path = f.Ramp(QStringLiteral("jingle"), 1)->GetFilename();
    auto action = f.NewKind<IBaseFileAction>(QLatin1String(c.id));
    action->SetData(path);
    EXPECT_EQ(AskedName(f.Run(control, c.scene, [&] { action->Execute(0, 0); })), AskedName(c.asked));
    ASSERT_EQ(control->GetCount(), 3);
    auto item = Supports<IFilePlaylistItem>(control->GetItem(c.at));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->GetFilename(), path);
  }
}

TEST(PlayoutFileActions, FileNamesAreExpandedOnlyWithSubstitution) {
  TActionPlayout f;
  const QString literal = f.Ramp(QStringLiteral("news-%T{yyyy}"), 1)->GetFilename();
  const QString year = FormatDateTimeEx(QStringLiteral("yyyy"), f.playout->FakeNow() + 3600 / 86400.0);
  const QString expanded = f.Ramp(QStringLiteral("news-%1").arg(year), 1)->GetFilename();
  auto action = f.NewKind<IBaseFileAction>(QStringLiteral("InsertFile"));
  action->SetData(literal);
  action->Execute(0, 3600);
  action->SetOptions({aoUseVariables});
  action->Execute(1, 3600);
  EXPECT_EQ(Supports<IFilePlaylistItem>(f.Control(0)->GetItem(0))->GetFilename().toStdString(), literal.toStdString());
  EXPECT_EQ(Supports<IFilePlaylistItem>(f.Control(1)->GetItem(0))->GetFilename().toStdString(), expanded.toStdString());
}

TEST(PlayoutFileActions, AnUnknownPlaylistLeavesTheListsAsTheyWere) {
  TActionPlayout f;
  auto control = f.Control(1);
  f.AddRamps(control, {QStringLiteral("X")});
  auto action = f.NewKind<IBaseFileAction>(QStringLiteral("PlayFile"));
  action->SetData(f.Ramp(QStringLiteral("jingle"), 1)->GetFilename());
  action->SetPlaylist(5);
  EXPECT_EQ(ErrorOf([&] { action->Execute(0, 0); }).toStdString(), "Invalid playlist 5");
  EXPECT_EQ(TActionPlayout::Titles(control), QStringList{"X"});
  EXPECT_EQ(f.Control(0)->GetCount(), 0);
  EXPECT_TRUE(BracketClosed(control));
}

// --- streams ------------------------------------------------------------------------------------

TEST(PlayoutStreamActions, InsertAStreamOfTheirDurationOrAnEndlessOne) {
  struct Case {
    const char* id;
    double duration;
    TScene scene;
    const char* itemClass;
    TAsked asked;
  };
  const Case cases[] = {
      {"PlayStream", 0, {TScene::Stopped, 1}, "InfiniteStream", TAsked::Play},
      {"PlayStream", 3600, {TScene::Playing}, "Stream", TAsked::Next},
      {"InsertStream", 3600, {TScene::Playing}, "Stream", TAsked::Nothing},
      {"InsertStream", 0, {TScene::Stopped, 1}, "InfiniteStream", TAsked::Nothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << " " << c.duration);
    TActionPlayout f;
    auto control = f.Control(1);
    f.AddRamps(control, {QStringLiteral("X"), QStringLiteral("Y")});
    f.Enter(control, c.scene);
    ASSERT_EQ(control->GetNextIndex(), 1);
    auto action = f.NewKind<IStreamAction>(QLatin1String(c.id));
    // Nothing listens there: the stream fails at once when the playlist tries to play it.
    action->SetURL(QStringLiteral("http://127.0.0.1:9/live"));
    action->SetItemTitle(QStringLiteral("Live %T{hh}"));
    action->SetDuration(c.duration);
    action->SetOptions({aoUseVariables});
    EXPECT_EQ(AskedName(f.Run(control, c.scene, [&] { action->Execute(1, 0); })), AskedName(c.asked));
    ASSERT_EQ(control->GetCount(), 3);
    auto item = Supports<IStreamPlaylistItem>(control->GetItem(1));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->GetObjectClassID(), QLatin1String(c.itemClass));
    EXPECT_EQ(item->GetURL(), QStringLiteral("http://127.0.0.1:9/live"));
    EXPECT_EQ(item->GetTitle(), QStringLiteral("Live %T{hh}"));  // the title is never expanded
    if (c.duration != 0) { EXPECT_DOUBLE_EQ(item->GetDuration(), c.duration); }
    EXPECT_EQ(f.Control(0)->GetCount(), 0);
  }
}

// --- playlists ----------------------------------------------------------------------------------

// Reads the playlist's own XML from ".vpl" files, as a playlist format module would.
class TTestPlaylistImporter final : public TInstanceObject, public virtual IPlaylistImporter {
public:
  using TInstanceObject::TInstanceObject;
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TTestPlaylistImporter>({ClassIDAttribute(QStringLiteral("TestVPL"))});
    return info;
  }
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  Ref<IStrings> GetWarnings() override { return TStringsAdapter::Create(); }
  bool FilenameToSlot(const QString&, TPlaylistImportStyle, TDateTime&, int&) override { return false; }
  Ref<IPlaylist> LoadPlaylist(const QString& iFilename, const Ref<IDatabase>&, TFileImportTasks,
                              const Ref<IProgressIndicator>&) override {
    Ref<IPlaylist> playlist = FactoryOf(GetInstance()).CreatePlaylist();
    playlist->LoadFromXML(CreateXMLDocFromFile(iFilename)->GetDocumentElement());
    return playlist;
  }
  Ref<IPlaylist> LoadPlaylistHour(const QString&, int, TPlaylistSplitMode, const QString&, const Ref<IDatabase>&,
                                  TFileImportTasks, const Ref<IProgressIndicator>&) override {
    throw EMessage(QStringLiteral("not a format of hours"));
  }
  Ref<IPlaylist> LoadPlaylistBlock(const QString&, int, int, TPlaylistSplitMode, const QString&, TPlaylistSplitMode,
                                   const QString&, const Ref<IDatabase>&, TFileImportTasks,
                                   const Ref<IProgressIndicator>&) override {
    throw EMessage(QStringLiteral("not a format of blocks"));
  }
};

class TTestPlaylistImporterClass final : public TClassInfoFactoryClass, public IFileStorageClass {
public:
  TTestPlaylistImporterClass()
      : TClassInfoFactoryClass(TTestPlaylistImporter::ClassInfo(), [](const Ref<IInstanceData>& instance, const QVariantList*) {
          return Ref<IInterface>(CreateObject<TTestPlaylistImporter>(instance));
        }) {}
  bool SupportsExtension(const QString& iExtension) override { return iExtension == QLatin1String("vpl"); }
  Ref<IStrings> GetFileFilter() override { return TStringsAdapter::FromList({QStringLiteral("Test playlist=*.vpl")}); }
  Ref<IStrings> GetExtensions() override { return TStringsAdapter::FromList({QStringLiteral("vpl")}); }
  QString GetDefaultExtension() override { return QStringLiteral("vpl"); }
};

// A ".vpl" file holding ramp items with the given titles; the instance learns to read it.
QString WritePlaylistFile(TActionPlayout& f, const QString& name, const QStringList& titles) {
  f.Factory().RegisterClass(QString::fromLatin1(IPlaylistImporter::IID), std::make_shared<TTestPlaylistImporterClass>(), 0);
  Ref<IPlaylist> playlist = f.Factory().CreatePlaylist();
  f.AddRamps(playlist, titles);
  const QString path = f.Root() + name;
  playlist->GetXMLDoc()->SaveToFile(path, true);
  return path;
}

TEST(PlayoutPlaylistActions, LoadInsertAndAppendTheFilesEntries) {
  struct Case {
    const char* id;
    TScene scene;
    int next;
    QStringList titles;
    TAsked asked;
  };
  const Case cases[] = {
      {"LoadPlaylist", {TScene::Stopped, 1}, 1, {"A", "B"}, TAsked::Nothing},
      {"LoadAndPlayPlaylist", {TScene::PlayingUnlisted}, 0, {"A", "B"}, TAsked::Next},
      {"LoadAndPlayPlaylist", {TScene::Stopped, 1}, 1, {"A", "B"}, TAsked::Play},
      {"InsertPlaylist", {TScene::Playing}, 1, {"X", "A", "B", "Y"}, TAsked::Nothing},
      {"InsertPlaylist", {TScene::UnlistedNext}, -1, {"A", "B", "X", "Y"}, TAsked::Nothing},
      {"InsertAndPlayPlaylist", {TScene::Stopped, 2}, 2, {"X", "Y", "A", "B"}, TAsked::Play},
      {"InsertAndPlayPlaylist", {TScene::Playing}, 1, {"X", "A", "B", "Y"}, TAsked::Next},
      {"AppendPlaylist", {TScene::Playing}, 1, {"X", "Y", "A", "B"}, TAsked::Nothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << " next " << c.next);
    TActionPlayout f;
    const QString path = WritePlaylistFile(f, QStringLiteral("block.vpl"), {QStringLiteral("A"), QStringLiteral("B")});
    auto control = f.Control(0);
    f.AddRamps(control, {QStringLiteral("X"), QStringLiteral("Y")});
    f.Enter(control, c.scene);
    if (c.scene.kind != TScene::UnlistedNext) { ASSERT_EQ(control->GetNextIndex(), c.next); }
    auto action = f.NewKind<IBaseFileAction>(QLatin1String(c.id));
    action->SetData(path);
    EXPECT_EQ(AskedName(f.Run(control, c.scene, [&] { action->Execute(0, 0); })), AskedName(c.asked));
    EXPECT_EQ(TActionPlayout::Titles(control), c.titles);
    EXPECT_TRUE(BracketClosed(control));

    // A file that cannot be read changes nothing.
    action->SetData(f.Root() + QStringLiteral("missing.vpl"));
    EXPECT_FALSE(ErrorOf([&] { action->Execute(0, 0); }).isEmpty());
    EXPECT_EQ(TActionPlayout::Titles(control), c.titles);
    EXPECT_TRUE(BracketClosed(control));
  }
}

TEST(PlayoutShufflePlaylist, LeavesThePlayedEntriesInPlace) {
  struct Case {
    const char* name;
    TScene scene;
    int kept;  // entries at the top that must not move
  };
  const Case cases[] = {
      {"from the next item (the history)", {TScene::Stopped, 3}, 3},
      {"from a later next item", {TScene::Playing, 5}, 6},
      {"a playout without a next item keeps the history", {TScene::UnlistedNext, 3}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TActionPlayout f;
    auto control = f.Control(0);
    QStringList titles;
    for (int i = 0; i < 24; ++i) titles << QStringLiteral("T%1").arg(i);
    f.AddBreaks(control, titles);
    // The item the playlist plays is a file.
    if (c.scene.kind == TScene::Playing) {
      TUpdateScope update(*control);
      control->Remove(control->GetItem(5));
      control->Insert(5, f.Ramp(QStringLiteral("T5")));
    }
    f.Enter(control, c.scene);
    f.Run(control, c.scene, [&] { f.NewKind(QStringLiteral("ShufflePlaylist"))->Execute(0, 0); });
    const QStringList after = TActionPlayout::Titles(control);
    EXPECT_EQ(after.mid(0, c.kept), titles.mid(0, c.kept));
    QStringList sorted = after;
    sorted.sort();
    QStringList original = titles;
    original.sort();
    EXPECT_EQ(sorted, original);
    EXPECT_TRUE(BracketClosed(control));
  }
}

// --- automation ---------------------------------------------------------------------------------

TEST(PlayoutAutomationActions, DriveTheAddressedPlaylist) {
  struct Case {
    const char* id;
    TScene scene;  // of playlist 1 (playlist 0 is left stopped in assist mode)
    bool automation;
    TAsked asked;
  };
  const Case cases[] = {
      {"AutomationOn", {TScene::Stopped}, true, TAsked::Nothing},
      {"AutomationOff", {TScene::Stopped}, false, TAsked::Nothing},
      {"AutomationPlay", {TScene::Stopped}, true, TAsked::Play},
      {"AutomationNext", {TScene::Playing}, true, TAsked::Next},
      {"AutomationStop", {TScene::Playing}, true, TAsked::Next},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    TActionPlayout f;
    auto control = f.Control(1);
    f.AddRamps(control, {QStringLiteral("X"), QStringLiteral("Y")});
    f.Enter(control, c.scene);
    // AutomationOn is seen switching a playlist that was off.
    if (QLatin1String(c.id) == QLatin1String("AutomationOn")) control->SetAutomation(false);
    Ref<IAction> action = f.NewKind(QLatin1String(c.id));
    action->SetPlaylist(1);
    EXPECT_EQ(AskedName(f.Run(control, c.scene, [&] { action->Execute(0, 0); })), AskedName(c.asked));
    EXPECT_EQ(control->GetAutomation(), c.automation);
    if (QLatin1String(c.id) == QLatin1String("AutomationStop")) { EXPECT_FALSE(control->GetAutomationPlaying()); }
    if (QLatin1String(c.id) == QLatin1String("AutomationNext")) { EXPECT_TRUE(control->GetAutomationPlaying()); }
    EXPECT_FALSE(f.Control(0)->GetAutomation());
    EXPECT_FALSE(f.Control(0)->IsPlaying());
    action->SetPlaylist(2);
    EXPECT_EQ(ErrorOf([&] { action->Execute(0, 0); }), QStringLiteral("Invalid playlist 2"));
  }
}

TEST(PlayoutDummyAction, LeavesThePlaylistsAlone) {
  TActionPlayout f;
  auto control = f.Control(0);
  f.AddRamps(control, {QStringLiteral("X"), QStringLiteral("Y")});
  const TScene scene{TScene::Playing};
  f.Enter(control, scene);
  EXPECT_EQ(AskedName(f.Run(control, scene, [&] { f.NewKind(QStringLiteral("DummyAction"))->Execute(0, 0); })),
            AskedName(TAsked::Nothing));
  EXPECT_EQ(TActionPlayout::Titles(control), (QStringList{"X", "Y"}));
  EXPECT_FALSE(f.Control(1)->GetAutomation());
}

}  // namespace
}  // namespace velora
