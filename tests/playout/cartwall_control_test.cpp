// The cart wall control: its defaults and settings, the on-air modes with VT and the locks, page
// indexes, the state reports for remote hardware, the text commands (LOAD into a numbered cell,
// the numbered cart commands), presets, and the studio check: a page of twelve carts with
// triggers driven by text commands in the offline render while the pages are switched.
#include <gtest/gtest.h>

#include "cartwall_test_support.h"
#include "framework/exception.h"

namespace velora {
namespace {

using test::Frames;
using test::StartGrid;
using test::TCartwallEnv;
using test::TPlayoutEnv;
using test::TRecorder;

// The first environment sits in its own block so that it is gone before the second one, with
// changed settings, is built.
TEST(CartwallControl, DefaultsAndSettings) {
  {
    TCartwallEnv w;
    w.Start();
    EXPECT_EQ(w.control->GetGridWidth(), 3);
    EXPECT_EQ(w.control->GetGridHeight(), 1);
    EXPECT_EQ(w.control->GetPlayerCount(), 3);
    EXPECT_EQ(w.control->GetEOFWarning(), 10);
    EXPECT_EQ(w.control->GetNumbering(), cnLeftToRight);
    EXPECT_EQ(w.control->GetOnAirMode(), oamOnAir);
    EXPECT_EQ(w.control->GetOptions(), kDefaultCartwallOptions);
    EXPECT_EQ(w.control->GetPadding(), 4);
    EXPECT_EQ(w.control->GetPages()->GetCount(), 1);
    EXPECT_EQ(w.control->GetActivePageIndex(), 0);
  }
  TCartwallEnv w;
  // The settings are written before Start, and the control is expected to have them right after
  // it, with no setter called in between.
  w.Setting(QStringLiteral("PlayerCountX"), QStringLiteral("4"));
  w.Setting(QStringLiteral("PlayerCountY"), QStringLiteral("2"));
  w.Setting(QStringLiteral("EOFWarning"), QStringLiteral("7"));
  w.Setting(QStringLiteral("Numbering"), QStringLiteral("TopToBottomOccupied"));
  w.Setting(QStringLiteral("DefaultOnAirMode"), QStringLiteral("PFL"));
  w.Setting(QStringLiteral("LockOnAir"), QStringLiteral("on"));
  w.Setting(QStringLiteral("Logging"), QStringLiteral("off"));
  w.Start();
  // 4 columns times 2 rows give 8 players.
  EXPECT_EQ(w.control->GetPlayerCount(), 8);
  EXPECT_EQ(w.control->GetEOFWarning(), 7);
  EXPECT_EQ(w.control->GetNumbering(), cnTopToBottomOccupied);
  EXPECT_EQ(w.control->GetOnAirMode(), oamPFL);
  EXPECT_TRUE(w.control->GetOptions().Contains(coLockOnAir));
  EXPECT_FALSE(w.control->GetOptions().Contains(coLogging));
  // A cart on the grid's last number has its nodes; a new cart hears the EOF warning length.
  auto cart = w.Cart("a.wav", 1, {3, 1});
  auto player = std::dynamic_pointer_cast<TCartPlayerControl>(w.Player(cart));
  // The two settings reach down to the cart's own source control: the warning length 7 is passed
  // on, and Logging off clears scoLogging there just as it clears coLogging on the wall.
  EXPECT_EQ(player->GetOnAirSourceControl()->GetEOFWarning(), 7);
  EXPECT_FALSE(player->GetOnAirSourceControl()->GetOptions().Contains(scoLogging));
}

// Two separate rules are checked here: VT ignores an ordinary mode command, and coLockOnAir
// refuses one only for as long as a cart is playing.
TEST(CartwallControl, VTIsLeftOnlyByForceAndTheLocksHoldWhileACartPlays) {
  TCartwallEnv w;
  w.Start();
  // The second argument is the force flag. The text command below works without it and so cannot
  // leave VT, while the forced call after it can.
  w.control->SetOnAirModeEx(oamVT, true);
  w.SendCommand(QStringLiteral("CARTWALL MODE ON AIR"));
  TPlayoutEnv::Settle();
  EXPECT_EQ(w.control->GetOnAirMode(), oamVT);
  w.control->SetOnAirModeEx(oamOnAir, true);
  EXPECT_EQ(w.control->GetOnAirMode(), oamOnAir);

  // The lock is added to the current options, so the defaults stay in force for the rest of the
  // test.
  w.control->SetOptions(w.control->GetOptions() + TCartwallOptions{coLockOnAir});
  // The cart plays on a page that is not the active one.
  Ref<ICartwallPageControl> other = w.control->AddPage(false);
  // The cart lasts 5 seconds and is not rendered to its end, so only the Stop below ends the
  // playing state that holds the lock.
  auto cart = w.Cart("a.wav", 5, {0, 0}, {1, 1}, other);
  w.Player(cart, other)->Play();
  TPlayoutEnv::Settle();
  w.SendCommand(QStringLiteral("CARTWALL MODE PFL"));
  TPlayoutEnv::Settle();
  // The lock looks at carts on every page: the active page has nothing playing, yet the mode stays
  // at on air.
  EXPECT_EQ(w.control->GetOnAirMode(), oamOnAir);
  w.Player(cart, other)->Stop();
  // The same command that was refused before now succeeds, which shows that the playing cart was
  // the only obstacle.
  w.SendCommand(QStringLiteral("CARTWALL MODE PFL"));
  TPlayoutEnv::Settle();
  EXPECT_EQ(w.control->GetOnAirMode(), oamPFL);
  // The IF form acts only when the current mode matches its condition. The mode is PFL here, so IF
  // ON AIR changes nothing and the IF PFL command that follows switches to off air.
  w.SendCommand(QStringLiteral("CARTWALL MODE OFF AIR IF ON AIR"));
  TPlayoutEnv::Settle();
  EXPECT_EQ(w.control->GetOnAirMode(), oamPFL);
  w.SendCommand(QStringLiteral("CARTWALL MODE OFF AIR IF PFL"));
  TPlayoutEnv::Settle();
  EXPECT_EQ(w.control->GetOnAirMode(), oamOffAir);
}

// Two changes inside one update bracket collapse into a single message. It carries the mode before
// the bracket and the one after it, so the step through PFL does not show up at all.
TEST(CartwallControl, ModeChangesAreAnnouncedWithBothModes) {
  TCartwallEnv w;
  w.Start();
  // The recorder is attached after Start, so messages from the start-up are not counted.
  TRecorder recorder(w.s.env, w.control);
  w.control->BeginUpdate();
  w.control->SetOnAirMode(oamPFL);
  w.control->SetOnAirMode(oamOffAir);
  w.control->EndUpdate();
  TPlayoutEnv::Settle();
  const auto changes = recorder.Seen({MSG_CARTWALLCONTROL_ONAIRMODECHANGE});
  ASSERT_EQ(changes.size(), 1u);
  // Value 0 is the old mode and value 1 the new one.
  EXPECT_EQ(changes[0].data.value(0).toInt(), int(oamOnAir));
  EXPECT_EQ(changes[0].data.value(1).toInt(), int(oamOffAir));
}

TEST(CartwallControl, PageIndexes) {
  TCartwallEnv w;
  w.Start();
  Ref<ICartwallPageControl> first = w.Page();
  Ref<ICartwallPageControl> second = w.control->AddPage(false);
  // The argument decides whether the new page becomes the active one: the page added with false
  // left page 0 active, this one moves the index to 2.
  Ref<ICartwallPageControl> third = w.control->AddPage(true);
  EXPECT_EQ(w.control->GetActivePageIndex(), 2);
  // With three pages the valid indexes are 0 to 2. The cases take one past the end, a value below
  // the -1 that stands for no active page, a move to a target past the end, and a delete far
  // outside. All of them must throw the same error, and the checks after the loop rely on the
  // pages being unchanged by them.
  for (const auto& bad : std::vector<std::function<void()>>{[&] { w.control->SetActivePageIndex(3); },
                                                            [&] { w.control->SetActivePageIndex(-2); },
                                                            [&] { w.control->MovePage(0, 3); },
                                                            [&] { w.control->DeletePage(5); }}) {
    try {
      bad();
      ADD_FAILURE() << "no error";
    } catch (const EListError& e) {
      EXPECT_EQ(ErrorText(e), QStringLiteral("Page index out of bounds"));
    }
  }
  // The active page stays active when it moves.
  w.control->MovePage(2, 0);
  EXPECT_EQ(w.control->GetActivePageIndex(), 0);
  EXPECT_EQ(w.control->GetActivePage(), third);
  // Paging wraps around at both ends: previous from index 0 goes to the last page, which is now
  // second, and next from there returns to third at index 0.
  w.SendCommand(QStringLiteral("CARTWALL PREVIOUS PAGE"));
  TPlayoutEnv::Settle();
  EXPECT_EQ(w.control->GetActivePage(), second);
  w.SendCommand(QStringLiteral("CARTWALL NEXT PAGE"));
  TPlayoutEnv::Settle();
  EXPECT_EQ(w.control->GetActivePage(), third);
  // The pages are deleted from the back, so that index 1 still means the page called first after
  // the other one is gone. The active page at 0 is untouched by both.
  w.control->DeletePage(2);
  w.control->DeletePage(1);
  EXPECT_EQ(w.control->GetActivePageIndex(), 0);
  w.control->CloseAllPages();
  EXPECT_EQ(w.control->GetActivePageIndex(), -1);
  EXPECT_EQ(w.control->GetActivePage(), nullptr);
}

// Remote hardware has one place per number on the grid. The test follows what is reported for cart
// 1 inside the grid while cart 3, outside it, plays as well.
TEST(CartwallControl, StatesAreReportedOncePerChangeForNumbersOnTheGrid) {
  TCartwallEnv w;
  StartGrid(w, 2, 1);
  auto one = w.Cart("one.wav", 5, {0, 0});
  // Numbers run along the rows, so with a width of 2 the cell in column 0 of row 1 gets 1 * 2 + 0
  // + 1 = 3.
  auto three = w.Cart("three.wav", 5, {0, 1});  // number 3: beyond the 2 x 1 grid
  ASSERT_EQ(three->GetIndex(), 3);
  TRecorder recorder(w.s.env, w.control);
  // Gives the reports since the previous call as number:old>new and then clears the recorder, so
  // each expectation below sees only the messages of its own step.
  const auto reports = [&] {
    TPlayoutEnv::Settle();
    QStringList seen;
    for (const test::TSeen& m : recorder.Seen({MSG_CARTWALL_PLAYERSTATECHANGE}))
      seen << QStringLiteral("%1:%2>%3").arg(m.data.value(0).toInt()).arg(m.data.value(1).toInt()).arg(m.data.value(2).toInt());
    recorder.Clear();
    return seen;
  };
  const auto state = [](TPlayerState s) { return QString::number(int(s)); };
  w.Player(one)->Play();
  w.Player(three)->Play();
  w.s.Render(0.5);
  // Both carts were started, but the list has to hold exactly one entry: number 3 gets no report.
  EXPECT_EQ(reports(), QStringList{QStringLiteral("1:%1>%2").arg(state(psStopped), state(psPlaying))});
  const auto seenCart = [&] {
    TPlayerStateArray states;
    w.control->GetActivePagePlayerStates(states);
    return states;
  };
  // The array is indexed by cart number, so it has one entry more than the grid has cells. Entry 0
  // belongs to no cell and reads as empty, entry 1 is the playing cart, entry 2 the free cell;
  // cart 3 has no entry.
  EXPECT_EQ(seenCart(), (TPlayerStateArray{psEmpty, psPlaying, psEmpty}));
  // Another page becomes active: cart 1 is reported gone from the grid, and back again.
  w.control->AddPage(true);
  EXPECT_EQ(reports(), QStringList{QStringLiteral("1:%1>%2").arg(state(psPlaying), state(psEmpty))});
  // The cart went on playing in the background, so returning to its page reports empty to playing
  // without a new start.
  w.control->SetActivePageIndex(0);
  EXPECT_EQ(reports(), QStringList{QStringLiteral("1:%1>%2").arg(state(psEmpty), state(psPlaying))});
}

TEST(CartwallControl, LoadPutsTheFileIntoTheNumberedCell) {
  TCartwallEnv w;
  w.Setting(QStringLiteral("Numbering"), QStringLiteral("TopToBottom"));
  StartGrid(w, 3, 3);
  auto old = w.Cart("old.wav", 1, {2, 0});
  // Numbers run down the columns here: column 2 of a grid 3 rows high gives 2 * 3 + 0 + 1 = 7. The
  // LOAD below has to work that back to the same cell.
  ASSERT_EQ(old->GetIndex(), 7);
  const QString file = QString::fromStdString(test::MakeRamp(w.s.env.TempFile("new.wav"), 1));
  w.SendCommand(QStringLiteral("CARTWALL 7 LOAD ") + file);
  TPlayoutEnv::Settle();
  Ref<ICartwallItemList> items = w.Page()->GetItems();
  // The cell was occupied, and the count stays at one because the new cart replaces the old one
  // instead of joining it. It is a new object with the same cell and number.
  ASSERT_EQ(items->GetCount(), 1);
  auto cart = std::dynamic_pointer_cast<IAudioCartwallItem>(items->GetItem(0));
  EXPECT_NE(cart, old);
  EXPECT_EQ(cart->GetRect(), QRect(2, 0, 1, 1));
  EXPECT_EQ(cart->GetIndex(), 7);
  EXPECT_EQ(std::dynamic_pointer_cast<IFilePlaylistItem>(cart->GetPlaylistItem())->GetFilename(), file);
  // Loading leaves the player ready but does not start it.
  EXPECT_EQ(w.Player(cart)->GetState(), psStopped);
  // Numbers outside the grid and the numberings of occupied cells leave the page alone.
  w.SendCommand(QStringLiteral("CARTWALL 10 LOAD ") + file);
  w.control->SetNumbering(cnTopToBottomOccupied);
  w.SendCommand(QStringLiteral("CARTWALL 2 LOAD ") + file);
  TPlayoutEnv::Settle();
  // One count covers both commands above, as either of them would have added a second cart. Number
  // 10 lies just past the 9 cells of the 3 x 3 grid.
  EXPECT_EQ(items->GetCount(), 1);
}

TEST(CartwallControl, LoadOfAFileThatCannotBeReadNamesItAndKeepsThePage) {
  TCartwallEnv w;
  w.Start();
  auto old = w.Cart("old.wav", 1, {0, 0});
  // The folder is missing as well as the file, so there is nothing at this path that could be
  // opened.
  const QString missing = w.s.env.root.path() + QStringLiteral("/nowhere/missing.wav");
  w.SendCommand(QStringLiteral("CARTWALL 1 LOAD ") + missing);
  TPlayoutEnv::Settle();
  Ref<ICartwallItemList> items = w.Page()->GetItems();
  ASSERT_EQ(items->GetCount(), 1);
  // Comparing the object itself shows that the old cart was never taken off the page, rather than
  // removed and put back after the failure.
  EXPECT_EQ(items->GetItem(0), old);
  const QString log = w.s.env.LogLines().join(u'\n');
  EXPECT_TRUE(log.contains(missing)) << log.toStdString();
}

TEST(CartwallControl, NumberedCommandsReachTheirCart) {
  TCartwallEnv w;
  w.Start();
  auto one = w.Cart("one.wav", 5, {0, 0});
  auto two = w.Cart("two.wav", 5, {1, 0});
  // One string carries two commands separated by a semicolon, each addressed to a different cart.
  // A mix-up of the numbers would show in both the state and the volume checks.
  w.SendCommand(QStringLiteral("CARTWALL 2 START;CARTWALL 1 VOLUME 50%"));
  TPlayoutEnv::Settle();
  EXPECT_EQ(w.Player(two)->GetState(), psPlaying);
  EXPECT_EQ(w.Player(one)->GetState(), psStopped);
  // The command takes a percentage of the amplitude and the player reports decibels: 20 *
  // log10(0.5) is -6.0206.
  EXPECT_NEAR(w.Player(one)->GetVolume(), -6.0206, 0.001);
  // A playing cart is closed all the same: the command says so.
  w.SendCommand(QStringLiteral("CARTWALL 1 CLOSE"));
  TPlayoutEnv::Settle();
  EXPECT_EQ(w.Page()->GetItems()->GetCount(), 1);
  w.SendCommand(QStringLiteral("CARTWALL STOP ALL"));
  TPlayoutEnv::Settle();
  EXPECT_EQ(w.Player(two)->GetState(), psStopped);
  // Without numbers no cart is addressed.
  w.control->SetNumbering(cnNone);
  TPlayoutEnv::Settle();
  // The cart is stopped from the STOP ALL above, so psStopped afterwards means that the start
  // never reached it.
  w.SendCommand(QStringLiteral("CARTWALL 2 START"));
  TPlayoutEnv::Settle();
  EXPECT_EQ(w.Player(two)->GetState(), psStopped);
}

TEST(CartwallControl, PresetsKeepThePageOrderAndLeaveOutUnnamedPages) {
  TCartwallEnv w;
  w.Start();
  QStringList paths;
  for (const char* name : {"b", "a", "c"}) {
    // The list of paths is empty only in the first round, so b takes the page that is there from
    // the start and the other two names get new pages. The names are not in alphabetical order, so
    // a preset that sorted them would be noticed.
    Ref<ICartwallPageControl> page = paths.isEmpty() ? w.Page() : w.control->AddPage(false);
    page->SetCaption(QString::fromLatin1(name));
    w.Cart(std::string(name) + ".wav", 1, {0, 0}, {1, 1}, page);
    paths << w.s.env.root.path() + QStringLiteral("/%1.vcp").arg(QString::fromLatin1(name));
    page->SaveToFile(paths.back());
  }
  w.control->AddPage(false);  // never saved
  const QString preset = w.s.env.root.path() + QStringLiteral("/set.vcpx");
  w.control->SavePageListToFile(preset);
  const QByteArray text = TCartwallEnv::FileText(preset);
  // The space after the tag name keeps longer element names from being counted. Four pages are
  // open, and the one without a file is left out.
  EXPECT_EQ(text.count("<CartwallPage "), 3) << text.toStdString();

  QFile::remove(paths[1]);  // a page whose file is gone stays open and empty
  // The second environment reads the page files from the first one's temporary folder, so w has to
  // stay alive until the end.
  TCartwallEnv other;
  other.Start();
  other.control->LoadPageListFromFile(preset);
  TPlayoutEnv::Settle();
  Ref<ICartwallPageControlList> pages = other.control->GetPages();
  ASSERT_EQ(pages->GetCount(), 3);
  EXPECT_EQ(pages->GetItem(0)->GetCaption(), QStringLiteral("b"));
  // The page without a file keeps its place between b and c, so the indexes of the pages after it
  // do not shift.
  EXPECT_EQ(pages->GetItem(1)->GetItems()->GetCount(), 0);
  EXPECT_EQ(pages->GetItem(2)->GetCaption(), QStringLiteral("c"));
  EXPECT_EQ(other.control->GetActivePageIndex(), 0);
  EXPECT_TRUE(other.s.env.LogLines().join(u'\n').contains(paths[1]));
}

TEST(CartwallControl, StudioCheck) {
  TCartwallEnv w;
  StartGrid(w, 4, 3);
  std::vector<Ref<TAudioCartwallItem>> carts;
  std::vector<std::unique_ptr<TRecorder>> starts;
  for (int n = 0; n < 12; ++n) {
    // Column n % 4 and row n / 4 fill the grid row by row. For n = 6 that is column 2 in row 1,
    // number 7.
    carts.push_back(w.Cart("cart" + std::to_string(n + 1) + ".wav", 8, {n % 4, n / 4}));
    // Each player gets a recorder of its own, so that the sample at which it started can be looked
    // up by number.
    starts.push_back(std::make_unique<TRecorder>(w.s.env, w.Player(carts.back())));
  }
  // The commands address carts by number while the code takes them from the vector at number - 1;
  // the two must agree for everything below.
  for (int n = 0; n < 12; ++n) ASSERT_EQ(carts[size_t(n)]->GetIndex(), n + 1);
  // 1 starts 5 at once; 2 starts 6 at its start-next marker (1.5 s); 3 starts 7 and, when it
  // stops, fades 8 out; 9 plays throughout and is stopped by none.
  carts[1]->GetPlaylistItem()->SetCuePosition(ptStartNext, 1.5);
  TCartwallEnv::Trigger(carts[0], tcOnStart, taStartItem, carts[4]);
  TCartwallEnv::Trigger(carts[1], tcOnStartNext, taStartItem, carts[5]);
  TCartwallEnv::Trigger(carts[2], tcOnStart, taStartItem, carts[6]);
  TCartwallEnv::Trigger(carts[2], tcOnStop, taFadeOutItem, carts[7]);
  TPlayoutEnv::Settle();
  // Gives the sample position of the cart's first start message, or -1 if it never started.
  const auto startOf = [&](int number) {
    auto seen = starts[size_t(number - 1)]->Seen({MSG_CARTPLAYERCONTROL_START});
    return seen.empty() ? int64_t(-1) : seen.front().sample;
  };
  // Carts 8 and 9 start one second before the measured part. Cart 8 must already be playing to
  // have something to fade, and cart 9 provides sound for the whole render.
  w.SendCommand(QStringLiteral("CARTWALL 8 START;CARTWALL 9 START"));
  w.s.Render(1);
  const int64_t t0 = w.s.Now();
  std::vector<float> out;
  // The output is collected across the calls so that the silence check at the end can also look
  // across the seams between them.
  const auto render = [&](double seconds) {
    const std::vector<float> part = test::RenderFrames(w.s.env, Frames(seconds));
    out.insert(out.end(), part.begin(), part.end());
    TPlayoutEnv::Settle();
  };
  w.SendCommand(QStringLiteral("CARTWALL 1 START"));
  TPlayoutEnv::Settle();
  render(0.25);
  w.SendCommand(QStringLiteral("CARTWALL 2 START"));
  TPlayoutEnv::Settle();
  render(0.5);
  w.SendCommand(QStringLiteral("CARTWALL 3 START"));
  TPlayoutEnv::Settle();
  render(0.5);
  // The operator turns to another page while the carts play; none of them stops.
  w.SendCommand(QStringLiteral("CARTWALL 3 STOP"));
  TPlayoutEnv::Settle();
  w.control->AddPage(true);
  TPlayoutEnv::Settle();
  render(1.5);
  EXPECT_EQ(startOf(1), t0);
  EXPECT_EQ(startOf(5), t0);
  EXPECT_EQ(startOf(2), t0 + Frames(0.25));
  EXPECT_EQ(startOf(3), t0 + Frames(0.75));
  EXPECT_EQ(startOf(7), t0 + Frames(0.75));
  // Cart 2 started at 0.25 s and reaches its marker 1.5 s later, at 1.75 s. By then another page
  // is active, so this also shows that triggers work on a page in the background.
  EXPECT_EQ(startOf(6), t0 + Frames(0.25) + Frames(1.5));
  EXPECT_EQ(startOf(4), -1);
  // The active page is now the new, empty one, so the players have to be looked up on the page
  // that holds the carts.
  Ref<ICartwallPageControl> first = w.control->GetPages()->GetItem(0);
  for (int number : {1, 2, 5, 6, 7, 9})
    EXPECT_EQ(w.Player(carts[size_t(number - 1)], first)->GetState(), psPlaying) << number;
  EXPECT_EQ(w.Player(carts[2], first)->GetState(), psStopped);
  // At the end 1.5 s of the fade have passed, so it must still be running.
  EXPECT_EQ(w.Player(carts[7], first)->GetState(), psFading);  // the 3 s fade began when 3 stopped
  // Sound throughout: no silent stretch of a tenth of a second in the render.
  const int64_t frames = int64_t(out.size() / 2), window = Frames(0.1);
  // Only whole windows are checked. The render of 2.75 s has 27 of them, and the half window left
  // at the end is not looked at.
  for (int64_t f = 0; f + window <= frames; f += window) {
    float peak = 0;
    for (int64_t i = f; i < f + window; ++i) peak = std::max(peak, std::abs(out[size_t(i) * 2]));
    EXPECT_GT(peak, 0.0f) << "silent at frame " << f;
  }
}

}  // namespace
}  // namespace velora
