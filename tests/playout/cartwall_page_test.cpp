// Cart wall pages: numbering, placing carts (touching and overlapping rectangles, the free-spot
// order, carts from playlists that would overlap), triggers in the offline render with their
// actions, the start sequence, page files (".vcp") saved and loaded, old cart sets (".vrc"), the
// modified mark, and trigger actions from page files made elsewhere.
#include <gtest/gtest.h>

#include <QDir>

#include "cartwall_test_support.h"
#include "framework/xml_document.h"
#include "model/standard_action_kinds.h"

namespace velora {
namespace {

using test::Frames;
using test::StartGrid;
using test::TCartwallEnv;
using test::TConsentModule;
using test::TPlayoutEnv;
using test::TRecorder;

// Each case gets its own environment with a 6 by 6 grid, so numbers from one numbering mode can't
// carry over into the next.
TEST(CartwallPage, NumberingModes) {
  struct TCase {
    TCartwallNumbering numbering;
    std::vector<QPoint> cells;
    // The expected numbers stand in the order the carts are added, not in the order of the cells.
    // A 0 means the cart has no number.
    std::vector<int> numbers;
  };
  // The plain modes count every cell: on 6 columns (2, 1) is 1 * 6 + 2 + 1 = 9 by rows, and 2 * 6
  // + 1 + 1 = 14 by columns. A second cart on the same cell gets 0, since a number belongs to one
  // cart. The occupied modes count only cells with carts: (0, 0), (5, 0), (0, 1) are 1, 2, 3 by
  // rows, while by columns (0, 1) comes before (5, 0).
  const TCase cases[] = {
      {cnLeftToRight, {{2, 1}, {2, 1}, {0, 0}}, {9, 0, 1}},
      {cnTopToBottom, {{2, 1}, {0, 3}}, {14, 4}},
      {cnLeftToRightOccupied, {{5, 0}, {0, 1}, {0, 0}}, {2, 3, 1}},
      {cnTopToBottomOccupied, {{5, 0}, {0, 1}, {0, 0}}, {3, 2, 1}},
      {cnNone, {{5, 0}, {0, 1}}, {0, 0}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(TEnum<TCartwallNumbering>::ToKey(c.numbering).toStdString());
    TCartwallEnv w;
    StartGrid(w, 6, 6);
    w.control->SetNumbering(c.numbering);
    std::vector<Ref<TAudioCartwallItem>> carts;
    for (size_t i = 0; i < c.cells.size(); ++i)
      carts.push_back(w.Cart("c" + std::to_string(i) + ".wav", 1, c.cells[i]));
    // The numbers are compared only once all carts are placed, because a later cart can renumber
    // earlier ones in the occupied modes: the cart at (5, 0) is added first but ends as 2 or 3.
    for (size_t i = 0; i < carts.size(); ++i) EXPECT_EQ(carts[i]->GetIndex(), c.numbers[i]) << i;
  }
}

TEST(CartwallPage, PositionItemAcceptsTouchingAndRefusesSharedCells) {
  TCartwallEnv w;
  StartGrid(w, 6, 6);
  auto big = w.Cart("big.wav", 1, {0, 0}, {2, 2});
  auto small = w.Cart("small.wav", 1, {4, 0});
  Ref<ICartwallPageControl> page = w.Page();
  // A QRect made from two points includes both corners, so (2, 0) to (2, 1) is 1 wide and 2 high.
  // It touches the right edge of the big cart, which covers columns 0 and 1, without sharing a
  // cell.
  EXPECT_TRUE(page->PositionItem(small, QRect(QPoint(2, 0), QPoint(2, 1))));
  EXPECT_EQ(small->GetRect(), QRect(2, 0, 1, 2));
  // This rectangle shares just (1, 1) with the big cart, and one shared cell is enough to refuse
  // it. A refused move must leave the cart where it was, so its rectangle is compared again.
  EXPECT_FALSE(page->PositionItem(small, QRect(QPoint(1, 1), QPoint(2, 2))));
  EXPECT_EQ(small->GetRect(), QRect(2, 0, 1, 2));
  // Cell (5, 5) is free, so the refusal comes from the cart itself, which was not put on this
  // page.
  auto stranger = w.NewCart("stranger.wav", 1, {5, 5});
  EXPECT_FALSE(page->PositionItem(stranger, QRect(QPoint(5, 5), QPoint(5, 5))));
  EXPECT_EQ(page->GetItemAtPos({1, 1}), big);
  EXPECT_EQ(page->GetItemAtPos({3, 3}), nullptr);
}

TEST(CartwallPage, TheFreeSpotScanNeverGoesBack) {
  for (const TCartwallNumbering numbering : {cnLeftToRight, cnTopToBottom}) {
    SCOPED_TRACE(TEnum<TCartwallNumbering>::ToKey(numbering).toStdString());
    TCartwallEnv w;
    StartGrid(w, 6, 6);
    w.control->SetNumbering(numbering);
    Ref<ICartwallPageControl> page = w.Page();
    QPoint cell;
    // The cell the scan starts from is itself a candidate: on an empty page it comes straight
    // back.
    ASSERT_TRUE(page->GetFirstFreeSpot({3, 2}, cell));
    EXPECT_EQ(cell, QPoint(3, 2));
    // Row-wise the rest of row 2 is taken, column-wise the rest of column 3.
    if (numbering == cnLeftToRight) w.Cart("row.wav", 1, {3, 2}, {3, 1});
    else w.Cart("column.wav", 1, {3, 2}, {1, 4});
    // Cells before the starting point stay out of reach even when they are free. By rows the cart
    // covers (3, 2) to (5, 2), so the answer is (0, 3) and not the free (0, 2). By columns it
    // covers (3, 2) to (3, 5), so the answer is (4, 0) and not the free (3, 0).
    ASSERT_TRUE(page->GetFirstFreeSpot({3, 2}, cell));
    EXPECT_EQ(cell, numbering == cnLeftToRight ? QPoint(0, 3) : QPoint(4, 0));
    w.Cart("all.wav", 1, {0, 0}, {6, 6});  // overlaps what is there: the scan only looks
    EXPECT_FALSE(page->GetFirstFreeSpot({0, 0}, cell));
  }
}

TEST(CartwallPage, CartsFromAPlaylistShrinkToFitBetweenOthers) {
  TCartwallEnv w;
  StartGrid(w, 3, 3);
  // New carts want 2 by 2 cells, which fits nowhere on a 3 by 3 grid whose middle is taken, so
  // each one has to shrink.
  w.control->SetDefaultWidth(2);
  w.control->SetDefaultHeight(2);
  w.Cart("middle.wav", 1, {1, 1});
  Ref<IPlaylist> playlist = w.s.Services().GetFactory()->CreateTemporaryPlaylist();
  playlist->Add(w.s.Ramp("one.wav", 1));
  playlist->Add(w.s.Ramp("two.wav", 1));
  playlist->Add(w.s.Ramp("three.wav", 1));
  Ref<ICartwallPageControl> page = w.Page();
  // The result counts the items that found no cell, so 0 means all three were placed.
  EXPECT_EQ(page->AddPlaylistItems(playlist, {0, 0}, false), 0);
  TPlayoutEnv::Settle();
  // This list follows the page: the count of 5 further down is read from the same reference, after
  // more carts were added.
  Ref<ICartwallItemList> items = page->GetItems();
  ASSERT_EQ(items->GetCount(), 4);
  // At (0, 0) a height of 2 would reach the middle cart at (1, 1), so the width of 2 stays and the
  // height drops to 1.
  EXPECT_EQ(items->GetItem(1)->GetRect(), QRect(0, 0, 2, 1));
  // The next free cell by rows is (2, 0). The grid ends there, so the width drops to 1, while the
  // height of 2 fits.
  EXPECT_EQ(items->GetItem(2)->GetRect(), QRect(2, 0, 1, 2));
  // At (0, 1) the middle cart blocks the width, and two rows are left below. After this only (1,
  // 2) and (2, 2) are free.
  EXPECT_EQ(items->GetItem(3)->GetRect(), QRect(0, 1, 1, 2));
  // No cell is covered twice.
  for (int x = 0; x < 3; ++x)
    for (int y = 0; y < 3; ++y) {
      int covering = 0;
      for (int i = 0; i < items->GetCount(); ++i) covering += items->GetItem(i)->GetRect().contains(x, y) ? 1 : 0;
      EXPECT_LE(covering, 1) << x << "," << y;
    }
  // A page without room: the number of items that found no cell, and those that found one stay.
  Ref<IPlaylist> more = w.s.Services().GetFactory()->CreateTemporaryPlaylist();
  more->Add(w.s.Ramp("four.wav", 1));
  more->Add(w.s.Ramp("five.wav", 1));
  more->Add(w.s.Ramp("six.wav", 1));
  // The first item takes both remaining cells as a cart of 2 by 1, which leaves nothing for the
  // other two.
  EXPECT_EQ(page->AddPlaylistItems(more, {0, 0}, false), 2);
  ASSERT_EQ(items->GetCount(), 5);
  EXPECT_EQ(items->GetItem(4)->GetRect(), QRect(1, 2, 2, 1));
}

// Four carts A, B, C, D with triggers, each with a player and a recorder of its starts.
struct TTriggerPage {
  explicit TTriggerPage(TCartwallEnv& w) : w(w) {
    w.Start();
    // Numbers are switched off, as the triggers and the sequence find their carts by ID. A test
    // that addresses a cart by number has to switch them on again.
    w.control->SetNumbering(cnNone);
    for (int i = 0; i < 4; ++i) {
      // A, B and C lie in the top row and D at (0, 1). Each lasts 6 seconds, longer than any test
      // with this page renders, so a stopped player was stopped by something and did not just run
      // out.
      carts.push_back(w.Cart(std::string(1, char('a' + i)) + ".wav", 6, {i % 3, i / 3}));
      players.push_back(w.Player(carts.back()));
      recorders.push_back(std::make_unique<TRecorder>(w.s.env, players.back()));
    }
  }
  // Gives the sample of the first start only, or -1 if the cart never started. Later starts of the
  // same cart don't show here.
  int64_t StartSample(int cart) {
    auto starts = recorders[size_t(cart)]->Seen({MSG_CARTPLAYERCONTROL_START});
    return starts.empty() ? -1 : starts.front().sample;
  }
  // Held by reference, so a test has to declare the environment before this page.
  TCartwallEnv& w;
  std::vector<Ref<TAudioCartwallItem>> carts;
  std::vector<Ref<ICartPlayerControl>> players;
  // As the last member these are destroyed first, before the players they were made on.
  std::vector<std::unique_ptr<TRecorder>> recorders;
};

TEST(CartwallPage, TriggersActAtTheSamplesOfTheirConditions) {
  TCartwallEnv w;
  TTriggerPage p(w);
  auto &a = p.carts[0], &b = p.carts[1], &c = p.carts[2], &d = p.carts[3];
  // The start-next cue at 2 seconds is what makes tcOnStartNext fire while A is still playing.
  a->GetPlaylistItem()->SetCuePosition(ptStartNext, 2);
  TCartwallEnv::Trigger(a, tcOnStart, taStartItem, b);
  TCartwallEnv::Trigger(a, tcOnStartNext, taStartItem, c);
  TCartwallEnv::Trigger(a, tcOnStop, taFadeOutItem, d);
  TPlayoutEnv::Settle();
  // D has to be playing before A stops, otherwise the fade-out would have nothing to act on.
  p.players[3]->Play();
  w.s.Render(0.5);
  const int64_t start = w.s.Now();
  p.players[0]->Play();
  TPlayoutEnv::Settle();
  // B starts at the very sample A does, though nothing was rendered in between.
  EXPECT_EQ(p.StartSample(1), start);
  EXPECT_EQ(p.players[1]->GetState(), psPlaying);
  EXPECT_EQ(p.players[2]->GetState(), psStopped);
  // Stops 0.1 seconds short of the cue, so C must still be silent. The next 0.2 seconds carry A
  // past it.
  w.s.Render(1.9);
  EXPECT_EQ(p.players[2]->GetState(), psStopped);
  w.s.Render(0.2);
  EXPECT_EQ(p.players[2]->GetState(), psPlaying);
  // The start lies exactly 2 seconds after A's, not at the end of the rendered stretch, which is
  // 2.1 seconds after it.
  EXPECT_EQ(p.StartSample(2), start + Frames(2));
  // The stop condition has not been met yet, so D plays on until A is stopped.
  EXPECT_EQ(p.players[3]->GetState(), psPlaying);
  p.players[0]->Stop();
  TPlayoutEnv::Settle();
  EXPECT_EQ(p.players[3]->GetState(), psFading);
  // Stopping A touches only the cart named by the stop trigger. B was started by A but doesn't
  // depend on it afterwards.
  EXPECT_EQ(p.players[1]->GetState(), psPlaying);
}

TEST(CartwallPage, StopOrFadeAllOthers) {
  for (const TCartwallTriggerAction action : {taStopAllOnThisPage, taFadeOutAllOnThisPage}) {
    SCOPED_TRACE(TEnum<TCartwallTriggerAction>::ToKey(action).toStdString());
    TCartwallEnv w;
    TTriggerPage p(w);
    p.carts[2]->SetOptions({cioFadeOnStopCommand});
    TCartwallEnv::Trigger(p.carts[0], tcOnStart, action, nullptr);
    TPlayoutEnv::Settle();
    // The others start first and A last, because A's start is what fires the action. A itself must
    // come through it playing.
    for (int i = 1; i < 4; ++i) p.players[size_t(i)]->Play();
    w.s.Render(0.5);
    p.players[0]->Play();
    TPlayoutEnv::Settle();
    const bool fade = action == taFadeOutAllOnThisPage;
    EXPECT_EQ(p.players[0]->GetState(), psPlaying);
    EXPECT_EQ(p.players[1]->GetState(), fade ? psFading : psStopped);
    EXPECT_EQ(p.players[2]->GetState(), psFading);  // stopped by fading, as its option says
    EXPECT_EQ(p.players[3]->GetState(), fade ? psFading : psStopped);
  }
}

TEST(CartwallPage, AdditionalActionsRunOncePerFiringAfterTheTriggersAction) {
  TCartwallEnv w;
  w.Setting(QStringLiteral("Numbering"), QStringLiteral("LeftToRight"));
  TTriggerPage p(w);
  // The command below addresses B by number, so the numbering that TTriggerPage switched off has
  // to come back. B at (1, 0) is then number 2.
  w.control->SetNumbering(cnLeftToRight);
  TPlayoutEnv::Settle();
  ASSERT_EQ(p.carts[1]->GetIndex(), 2);
  // A starts B, then pauses B through a command: B ends up paused only if the command runs after
  // the start.
  auto trigger = TCartwallEnv::Trigger(p.carts[0], tcOnStart, taStartItem, p.carts[1]);
  auto action = CreateObject<TExecuteCommandAction>(w.s.env.instance);
  action->SetCommand(QStringLiteral("CARTWALL 2 PAUSE"));
  trigger->GetAdditionalActions()->Add(action);
  TPlayoutEnv::Settle();
  TRecorder commands(w.s.env, w.s.env.instance->GetRemoteController());
  // The recorder is not cleared between rounds, so the count must equal the round: 1, then 2. A
  // second run within one firing, or a run on A's stop, would push it higher. In the second round
  // B is already paused, and must be started and paused again.
  for (int firing = 1; firing <= 2; ++firing) {
    SCOPED_TRACE(firing);
    p.players[0]->Play();
    TPlayoutEnv::Settle();
    EXPECT_EQ(p.players[1]->GetState(), psPaused);
    EXPECT_EQ(commands.Count(QStringLiteral("EXECUTE")), firing);
    p.players[0]->Stop();
    TPlayoutEnv::Settle();
  }
}

TEST(CartwallPage, StartNextWalksTheSequence) {
  TCartwallEnv w;
  TTriggerPage p(w);
  Ref<ICartwallPageControl> page = w.Page();
  // The sequence holds cart IDs. D is left out of it and is never started here.
  page->SetSequence(NewStringsFromList({p.carts[0]->GetID(), p.carts[1]->GetID(), p.carts[2]->GetID()}));
  TPlayoutEnv::Settle();
  // Before the first start there is no current cart, and the next one is the head of the sequence.
  EXPECT_EQ(page->GetNextInSequence(), p.carts[0]);
  const auto states = [&] {
    return std::vector<TPlayerState>{p.players[0]->GetState(), p.players[1]->GetState(), p.players[2]->GetState()};
  };
  page->StartNext();
  w.s.Render(0.2);
  EXPECT_EQ(states(), (std::vector<TPlayerState>{psPlaying, psStopped, psStopped}));
  EXPECT_EQ(page->GetCurrentInSequence(), p.carts[0]);
  EXPECT_EQ(page->GetNextInSequence(), p.carts[1]);
  // Starting the next cart also ends the current one: A stops as B begins.
  page->StartNext();
  w.s.Render(0.2);
  EXPECT_EQ(states(), (std::vector<TPlayerState>{psStopped, psPlaying, psStopped}));
  // With this option B is faded instead of stopped when C takes over, so after 0.2 seconds both
  // are still sounding.
  p.carts[1]->SetOptions({cioFadeOnStopCommand});
  TPlayoutEnv::Settle();
  page->StartNext();
  w.s.Render(0.2);
  EXPECT_EQ(states(), (std::vector<TPlayerState>{psStopped, psFading, psPlaying}));
  EXPECT_EQ(page->GetCurrentItem(), p.carts[2]);
}

// Checks only that the file is well-formed, without network access. If xmllint is not installed,
// the test fails with a message and the result is false.
bool XmlLintAccepts(const QString& path) {
  const QString xmllint = QStandardPaths::findExecutable(QStringLiteral("xmllint"));
  EXPECT_FALSE(xmllint.isEmpty()) << "xmllint missing (libxml2-utils)";
  QProcess lint;
  lint.start(xmllint, {QStringLiteral("--noout"), QStringLiteral("--nonet"), path});
  // A timeout after 60 seconds or a program that didn't start counts as not accepted. The exit
  // status is looked at before the exit code, which means nothing after a crash.
  return lint.waitForFinished(60000) && lint.exitStatus() == QProcess::NormalExit && lint.exitCode() == 0;
}

TEST(CartwallPage, APageFileComesBackEqualAndIsWellFormed) {
  TCartwallEnv w;
  TTriggerPage p(w);
  Ref<ICartwallPageControl> page = w.Page();
  // The ampersand and angle brackets must be escaped in the file and come back unchanged in the
  // caption.
  page->SetCaption(QStringLiteral("Jingles & <more>"));
  p.carts[1]->SetOptions({cioLoop, cioNoIcon});
  TCartwallEnv::Trigger(p.carts[0], tcOnStop, taStopItem, p.carts[1]);
  page->SetSequence(NewStringsFromList({p.carts[2]->GetID(), p.carts[0]->GetID()}));
  TPlayoutEnv::Settle();
  const QString path = w.s.env.root.path() + QStringLiteral("/pages/jingles.vcp");
  ASSERT_TRUE(QDir().mkpath(w.s.env.root.path() + QStringLiteral("/pages")));
  page->SaveToFile(path);
  // Saving clears the modified mark and makes the path the page's own filename.
  EXPECT_FALSE(page->GetModified());
  EXPECT_EQ(page->GetFilename(), path);
  // Written in one piece: nothing but the page is left in its folder.
  EXPECT_EQ(QDir(w.s.env.root.path() + QStringLiteral("/pages")).entryList(QDir::Files), QStringList{"jingles.vcp"});
  EXPECT_TRUE(XmlLintAccepts(path));
  const QByteArray text = TCartwallEnv::FileText(path);
  EXPECT_TRUE(text.contains("<CartwallPage>")) << text.toStdString();
  EXPECT_TRUE(text.contains("<Sequence>")) << text.toStdString();

  Ref<ICartwallPageControl> other = w.control->AddPage(false);
  other->LoadFromFile(path);
  TPlayoutEnv::Settle();
  EXPECT_EQ(other->GetCaption(), page->GetCaption());
  ASSERT_EQ(other->GetItems()->GetCount(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(other->GetItems()->GetItem(i)->Equals(page->GetItems()->GetItem(i))) << i;
  EXPECT_EQ(other->GetSequence()->GetCount(), 2);
  // Filling a page from a file is not a change by the user, so the mark stays off until something
  // is edited afterwards.
  EXPECT_FALSE(other->GetModified());
  EXPECT_EQ(other->GetPlayerControl(0)->GetState(), psStopped);
  // A change after loading marks the page.
  other->GetItems()->GetItem(3)->SetTop(2);
  TPlayoutEnv::Settle();
  EXPECT_TRUE(other->GetModified());
}

TEST(CartwallPage, LoadingAPageWhoseCartsGetNewIDsLeavesItNotModified) {
  TCartwallEnv w;
  w.Start();
  // A page saved here, then stripped of its IDs (as an older or hand-made file would be).
  w.Cart("a.wav", 1, {0, 0});
  w.Cart("b.wav", 1, {1, 0});
  const QString path = w.s.env.root.path() + QStringLiteral("/noids.vcp");
  w.Page()->SaveToFile(path);
  QString text = QString::fromUtf8(TCartwallEnv::FileText(path));
  // The leading space ties the match to a whole attribute name, and the pattern ends at the
  // closing quote, so the other attributes survive.
  text.remove(QRegularExpression(QStringLiteral(" ID=\"[^\"]*\"")));
  ASSERT_FALSE(text.contains(QStringLiteral(" ID=")));
  QFile out(path);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(text.toUtf8());
  // Closing writes out what is still buffered, which must happen before the page reads the file.
  out.close();
  Ref<ICartwallPageControl> page = w.control->AddPage(false);
  page->LoadFromFile(path);
  TPlayoutEnv::Settle();
  ASSERT_EQ(page->GetItems()->GetCount(), 2);
  const QString first = page->GetItems()->GetItem(0)->GetID(), second = page->GetItems()->GetItem(1)->GetID();
  EXPECT_FALSE(first.isEmpty());
  // Both carts get IDs of their own on loading. They must differ, because triggers and the
  // sequence find carts by them.
  EXPECT_NE(first, second);
  EXPECT_FALSE(page->GetModified());
}

TEST(CartwallPage, AnOldCartSetPointsItsTriggersAtTheSlotsCarts) {
  TCartwallEnv w;
  w.Start();
  const QString file = QString::fromStdString(test::MakeRamp(w.s.env.TempFile("x.wav"), 1));
  const QString item = QStringLiteral("<PlaylistItem Class=\"File\"><Filename>%1</Filename></PlaylistItem>").arg(file);
  const QString path = w.s.env.root.path() + QStringLiteral("/Morning Show.vrc");
  QFile out(path);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  // arg() replaces every %1, so all three slots hold the same item, two as Content and one as
  // Stack. The first slot has a known trigger to an existing slot, one of an unknown type, and one
  // to a slot that doesn't exist.
  out.write(QStringLiteral("<Set><CartWall>"
                           "<CartSlot><Content>%1</Content>"
                           "<Triggers><Trigger type=\"START\" player=\"2\"/><Trigger type=\"BOOM\" player=\"1\"/>"
                           "<Trigger type=\"FADE\" player=\"7\"/></Triggers></CartSlot>"
                           "<CartSlot><Stack>%1</Stack></CartSlot>"
                           "<CartSlot><Content>%1</Content></CartSlot>"
                           "</CartWall></Set>")
                .arg(item)
                .toUtf8());
  out.close();
  Ref<ICartwallPageControl> page = w.Page();
  page->LoadFromFile(path);
  TPlayoutEnv::Settle();
  // The set has no caption of its own here, so the file name without its extension is used. The
  // page keeps no filename, unlike after loading a page file.
  EXPECT_EQ(page->GetCaption(), QStringLiteral("Morning Show"));
  EXPECT_TRUE(page->GetFilename().isEmpty());
  Ref<ICartwallItemList> items = page->GetItems();
  ASSERT_EQ(items->GetCount(), 3);
  EXPECT_EQ(items->GetItem(2)->GetRect(), QRect(2, 0, 1, 1));
  Ref<ICartwallTriggerList> triggers = items->GetItem(0)->GetTriggers();
  // Three triggers were written, but the one of type BOOM is dropped.
  ASSERT_EQ(triggers->GetCount(), 2);
  EXPECT_EQ(triggers->GetItem(0)->GetAction(), taStartItem);
  // The player numbers of an old set count from 0, so player 2 is the third slot. Loading replaces
  // the number with that cart's ID.
  EXPECT_EQ(triggers->GetItem(0)->GetOtherItem(), items->GetItem(2)->GetID());
  EXPECT_EQ(triggers->GetItem(1)->GetAction(), taFadeOutItem);
  EXPECT_EQ(triggers->GetItem(1)->GetOtherItem(), QStringLiteral("7"));  // no such slot: left as it was
  // The trigger works: starting the first cart starts the third.
  page->GetPlayerControl(0)->Play();
  TPlayoutEnv::Settle();
  EXPECT_EQ(page->GetPlayerControl(2)->GetState(), psPlaying);
  // The second cart would be playing if the slot number were taken as counting from 1.
  EXPECT_EQ(page->GetPlayerControl(1)->GetState(), psStopped);
}

// A page file from elsewhere whose trigger carries a command action.
QString ForeignPage(TCartwallEnv& w, const QString& name) {
  const QString file = QString::fromStdString(test::MakeRamp(w.s.env.TempFile("x.wav"), 1));
  const QString path = w.s.env.root.path() + QLatin1Char('/') + name;
  QFile out(path);
  EXPECT_TRUE(out.open(QIODevice::WriteOnly));
  // The file is written by hand and not through SaveToFile, so the program has no record of having
  // saved it. The trigger's own action is Nothing, which leaves the command as the only visible
  // effect.
  out.write(QStringLiteral("<CartwallPage><CartwallItems>"
                           "<CartwallItem Class=\"Audio\" ID=\"{A}\"><Triggers>"
                           "<CartwallTrigger Action=\"Nothing\"><AdditionalActions>"
                           "<Action Class=\"ExecuteCommand\"><Command>CARTWALL SECRET MARK</Command></Action>"
                           "</AdditionalActions></CartwallTrigger></Triggers>"
                           "<PlaylistItem Class=\"File\"><Filename>%1</Filename></PlaylistItem></CartwallItem>"
                           "</CartwallItems></CartwallPage>")
                .arg(file)
                .toUtf8());
  // The file is closed as its object goes out of scope here, so the caller gets the path of a
  // complete file.
  return path;
}

// Plays the page and counts how often the marker command ran: 0 means the actions stayed disabled.
int MarksAfterPlaying(TCartwallEnv& w, const Ref<ICartwallPageControl>& page) {
  return test::CommandsWhilePlaying(w, page, QStringLiteral("CARTWALL SECRET MARK"));
}

TEST(CartwallPage, ActionsOfAPageFromElsewhereStayDisabledWithAWarning) {
  TCartwallEnv w;
  w.Start();
  const QString path = ForeignPage(w, QStringLiteral("foreign.vcp"));
  Ref<ICartwallPageControl> page = w.Page();
  page->LoadFromFile(path);
  TPlayoutEnv::Settle();
  ASSERT_EQ(page->GetItems()->GetCount(), 1);
  Ref<ICartwallTrigger> trigger = page->GetItems()->GetItem(0)->GetTriggers()->GetItem(0);
  EXPECT_TRUE(trigger->GetAdditionalActionsDisabled());
  EXPECT_EQ(trigger->GetAdditionalActions()->GetCount(), 1);  // kept, not lost
  const QString log = w.s.env.LogLines().join(u'\n');
  EXPECT_TRUE(log.contains(QStringLiteral("Actions in %1 that were not saved on this machine were left disabled").arg(path)))
      << log.toStdString();
  EXPECT_EQ(MarksAfterPlaying(w, page), 0);
  // Saved again, the actions stay in the file, and loading it still leaves them disabled.
  page->SaveToFile(path);
  EXPECT_TRUE(TCartwallEnv::FileText(path).contains("CARTWALL SECRET MARK"));
  Ref<ICartwallPageControl> again = w.control->AddPage(false);
  again->LoadFromFile(path);
  TPlayoutEnv::Settle();
  EXPECT_EQ(MarksAfterPlaying(w, again), 0);
}

TEST(CartwallPage, ActionsSavedOnThisMachineOrAllowedByTheUserRun) {
  {
    SCOPED_TRACE("saved here");
    TCartwallEnv w;
    w.Start();
    auto cart = w.Cart("a.wav", 1, {0, 0});
    auto trigger = TCartwallEnv::Trigger(cart, tcOnStart, taNothing, nullptr);
    auto action = CreateObject<TExecuteCommandAction>(w.s.env.instance);
    action->SetCommand(QStringLiteral("CARTWALL SECRET MARK"));
    trigger->GetAdditionalActions()->Add(action);
    const QString path = w.s.env.root.path() + QStringLiteral("/mine.vcp");
    // SaveToFile is what makes these actions count as saved here: the same command in a
    // hand-written file stays disabled.
    w.Page()->SaveToFile(path);
    Ref<ICartwallPageControl> page = w.control->AddPage(false);
    page->LoadFromFile(path);
    TPlayoutEnv::Settle();
    EXPECT_EQ(MarksAfterPlaying(w, page), 1);
    EXPECT_FALSE(w.s.env.LogLines().join(u'\n').contains(QStringLiteral("left disabled")));
  }
  {
    SCOPED_TRACE("allowed");
    // The list adds the consent module to the modules of this environment, so that loading can ask
    // instead of just leaving the actions disabled.
    static const TModuleClassList classes{&TCoreModule::ModuleClass(), &TBassAudioModule::ModuleClass(),
                                          &TCartwallModule::ModuleClass(), &TConsentModule::ModuleClass()};
    // The answer and the list of questions are static and shared by all tests, so they are set
    // before the environment starts, and the answer goes back to false at the end.
    TConsentModule::answer = true;
    TConsentModule::asked.clear();
    TCartwallEnv w;
    w.Start(classes);
    const QString path = ForeignPage(w, QStringLiteral("allowed.vcp"));
    Ref<ICartwallPageControl> page = w.Page();
    page->LoadFromFile(path);
    TPlayoutEnv::Settle();
    ASSERT_EQ(TConsentModule::asked.size(), 1);
    // The question names the file first and then shows the command, so the user can see what would
    // run.
    EXPECT_TRUE(TConsentModule::asked[0].startsWith(path)) << TConsentModule::asked[0].toStdString();
    EXPECT_TRUE(TConsentModule::asked[0].contains(QStringLiteral("CARTWALL SECRET MARK")));
    EXPECT_EQ(MarksAfterPlaying(w, page), 1);
    // Once allowed, the same actions are not asked about again.
    w.control->AddPage(false)->LoadFromFile(path);
    EXPECT_EQ(TConsentModule::asked.size(), 1);
    TConsentModule::answer = false;
  }
}

}  // namespace
}  // namespace velora
