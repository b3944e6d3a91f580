// Actions that playlist and page files carry in their items (start and stop actions, action cue
// entries, items inside containers and a region container's filler, the text command of a command
// item), that an audio file's sidecar gives its item, and that an
// event list file runs at its times, played in a cart or run by the playout instance on the
// no-audio output rendered offline: those of a file from elsewhere stay where they are but do not
// run, with a warning naming the file, unless the user allows them; those saved on this machine
// run.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <chrono>
#include <thread>

#include "cartwall_test_support.h"
#include "exchange/exchange_module.h"
#include "framework/xml_document.h"
#include "model/container_items.h"
#include "model/event_list.h"
#include "model/playlist.h"
#include "model/region_container.h"
#include "model/standard_action_kinds.h"
#include "playback_test_support.h"
#include "playout_instance_test_support.h"

namespace velora {
namespace {

using test::TCartwallEnv;
using test::TConsentModule;
using test::TPlayoutEnv;

const QString kMark = QStringLiteral("FILE SECRET MARK");
const QString kWarning = QStringLiteral("Actions in %1 that were not saved on this machine were left disabled: ");

const TModuleClassList& Classes() {
  static const TModuleClassList classes{&TCoreModule::ModuleClass(), &TBassAudioModule::ModuleClass(),
                                        &TCartwallModule::ModuleClass(), &TPlaylistFilesModule::ModuleClass()};
  return classes;
}

const TModuleClassList& ClassesWithConsent() {
  static const TModuleClassList classes{&TCoreModule::ModuleClass(), &TBassAudioModule::ModuleClass(),
                                        &TCartwallModule::ModuleClass(), &TPlaylistFilesModule::ModuleClass(),
                                        &TConsentModule::ModuleClass()};
  return classes;
}

// A ramp file item whose start and stop actions each send the mark.
Ref<TFilePlaylistItem> MarkedItem(TCartwallEnv& w, const std::string& name) {
  auto item = w.s.Ramp(name, 1);
  for (const Ref<IActionList>& list : {item->GetStartActions(), item->GetStopActions()}) {
    auto action = CreateObject<TExecuteCommandAction>(w.s.env.instance);
    action->SetCommand(kMark);
    list->Add(action);
  }
  return item;
}

// A playlist of a marked item and a container holding another one.
Ref<IPlaylist> MarkedPlaylist(TCartwallEnv& w) {
  IFactory& factory = *w.s.env.instance->GetFactory();
  Ref<IPlaylist> list = factory.CreatePlaylist();
  list->Add(MarkedItem(w, "top.wav"));
  Ref<IPlaylist> inner = factory.CreatePlaylist();
  inner->Add(MarkedItem(w, "inner.wav"));
  list->Add(CreateContainerFromPlaylist(w.s.env.instance, inner, false));
  return list;
}

// Whether the actions of each item that has some (containers' content included) may run.
std::vector<bool> Enabled(const Ref<IPlaylist>& list) {
  std::vector<bool> enabled;
  list->Traverse([&](const Ref<IPlaylistItem>& item) {
    if (item->GetStartActions()->GetCount() > 0) enabled.push_back(!item->GetStartActions()->GetDisabled());
  });
  return enabled;
}

// The marks sent while the item plays in a cart, from its start to its stop.
int MarksAfterPlaying(TCartwallEnv& w, const Ref<IPlaylistItem>& item) {
  Ref<ICartwallPageControl> page = w.control->AddPage(false);
  auto cart = CreateObject<TAudioCartwallItem>(w.s.env.instance, item);
  cart->SetRect(QRect(0, 0, 1, 1));
  page->GetItems()->Add(cart);
  TPlayoutEnv::Settle();
  return test::CommandsWhilePlaying(w, page, kMark);
}

Ref<IPlaylist> Load(TCartwallEnv& w, const QString& path) {
  Ref<IPlaylist> list = w.s.env.instance->GetFactory()->CreatePlaylist();
  list->LoadFromFile(path);
  TPlayoutEnv::Settle();
  return list;
}

int Warnings(TCartwallEnv& w, const QString& path) {
  int count = 0;
  for (const QString& line : w.s.env.LogLines())
    if (line.contains(kWarning.arg(path)) && line.contains(kMark)) ++count;
  return count;
}

void Write(const QString& path, const QByteArray& text) {
  QFile out(path);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(text);
}

// The playlist written into a file of each native kind the way another machine would have: this
// one never saved it.
TEST(FileActions, ActionsOfPlaylistFilesFromElsewhereDoNotRunAndAreKept) {
  struct TCase {
    const char* name;
    const char* wrapper;  // the file's text around the playlist's element
    bool bareNames;       // the audio files are named relative to the playlist file
  };
  const TCase cases[] = {
      {"foreign.vrp", "%1", false},
      {"foreign.vrd", "<Velora><Window/><PlaybackControl>%1</PlaybackControl></Velora>", false},
      {"foreign.vrt", "<Velora><PlaybackControl>%1</PlaybackControl></Velora>", false},
      {"foreign.vrpe", "%1", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TCartwallEnv w;
    w.Start(Classes());
    Ref<IPlaylist> made = MarkedPlaylist(w);
    const auto top = std::dynamic_pointer_cast<IFilePlaylistItem>(made->GetItem(0));
    const QString folder = QFileInfo(top->GetFilename()).absolutePath();
    if (c.bareNames)
      made->Traverse([](const Ref<IPlaylistItem>& item) {
        if (auto file = std::dynamic_pointer_cast<IFilePlaylistItem>(item))
          file->SetFilename(QFileInfo(file->GetFilename()).fileName());
      });
    const QString path = folder + QLatin1Char('/') + QLatin1String(c.name);
    Write(path, QString::fromLatin1(c.wrapper).arg(made->GetXML(false)).toUtf8());

    Ref<IPlaylist> loaded = Load(w, path);
    ASSERT_EQ(loaded->GetCount(), 2);
    EXPECT_EQ(Enabled(loaded), (std::vector<bool>{false, false}));  // the container's content too
    EXPECT_EQ(loaded->GetItem(0)->GetStopActions()->GetCount(), 1);
    EXPECT_EQ(Warnings(w, path), 1) << w.s.env.LogLines().join(u'\n').toStdString();
    EXPECT_EQ(MarksAfterPlaying(w, loaded->GetItem(0)), 0);

    if (QLatin1String(c.name).endsWith(QLatin1String(".vrp"))) {
      // Saved again here, the file keeps the actions, and they still count as from elsewhere.
      loaded->SaveToFile(path);
      QFile saved(path);
      ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
      EXPECT_EQ(saved.readAll().count(kMark.toUtf8()), 4);
      Ref<IPlaylist> again = Load(w, path);
      EXPECT_EQ(Enabled(again), (std::vector<bool>{false, false}));
      EXPECT_EQ(Warnings(w, path), 2);
      EXPECT_EQ(MarksAfterPlaying(w, again->GetItem(0)), 0);
    }
  }
}

TEST(FileActions, ActionsOfAPlaylistSavedHereRun) {
  TCartwallEnv w;
  w.Start(Classes());
  const QString path = w.s.env.root.path() + QStringLiteral("/mine.vrp");
  MarkedPlaylist(w)->SaveToFile(path);
  Ref<IPlaylist> loaded = Load(w, path);
  EXPECT_EQ(Enabled(loaded), (std::vector<bool>{true, true}));
  EXPECT_EQ(MarksAfterPlaying(w, loaded->GetItem(0)), 2);
  EXPECT_FALSE(w.s.env.LogLines().join(u'\n').contains(QStringLiteral("left disabled")));
}

TEST(FileActions, ActionsTheUserAllowedRunAndAreNotAskedAboutAgain) {
  TConsentModule::answer = true;
  TConsentModule::asked.clear();
  TCartwallEnv w;
  w.Start(ClassesWithConsent());
  const QString path = w.s.env.root.path() + QStringLiteral("/allowed.vrp");
  Write(path, MarkedPlaylist(w)->GetXML(false).toUtf8());
  Ref<IPlaylist> loaded = Load(w, path);
  ASSERT_EQ(TConsentModule::asked.size(), 1);
  EXPECT_TRUE(TConsentModule::asked[0].startsWith(path)) << TConsentModule::asked[0].toStdString();
  EXPECT_TRUE(TConsentModule::asked[0].contains(kMark));
  EXPECT_EQ(Enabled(loaded), (std::vector<bool>{true, true}));
  EXPECT_EQ(MarksAfterPlaying(w, loaded->GetItem(0)), 2);
  EXPECT_EQ(Warnings(w, path), 0);
  // Allowed once, the same actions are this machine's.
  Load(w, path);
  EXPECT_EQ(TConsentModule::asked.size(), 1);
  TConsentModule::answer = false;
}

// A page file from elsewhere whose cart's item carries start and stop actions.
TEST(FileActions, ActionsOfACartItemInAPageFromElsewhereDoNotRun) {
  TCartwallEnv w;
  w.Start(Classes());
  const QString file = QString::fromStdString(test::MakeRamp(w.s.env.TempFile("cart.wav"), 1));
  const QString path = w.s.env.root.path() + QStringLiteral("/foreign.vcp");
  const QString actions =
      QStringLiteral("<Action Class=\"ExecuteCommand\"><Command>%1</Command></Action>").arg(kMark);
  Write(path, QStringLiteral("<CartwallPage><CartwallItems><CartwallItem Class=\"Audio\" ID=\"{A}\">"
                             "<PlaylistItem Class=\"File\"><Filename>%1</Filename>"
                             "<StartActions>%2</StartActions><StopActions>%2</StopActions></PlaylistItem>"
                             "</CartwallItem></CartwallItems></CartwallPage>")
                  .arg(file, actions)
                  .toUtf8());
  Ref<ICartwallPageControl> page = w.Page();
  page->LoadFromFile(path);
  TPlayoutEnv::Settle();
  ASSERT_EQ(page->GetItems()->GetCount(), 1);
  auto cart = std::dynamic_pointer_cast<IAudioCartwallItem>(page->GetItems()->GetItem(0));
  ASSERT_TRUE(cart);
  EXPECT_TRUE(cart->GetPlaylistItem()->GetStartActions()->GetDisabled());
  EXPECT_EQ(Warnings(w, path), 1) << w.s.env.LogLines().join(u'\n').toStdString();
  EXPECT_EQ(test::CommandsWhilePlaying(w, page, kMark), 0);
  // Saved again, the page keeps the actions.
  page->SaveToFile(path);
  EXPECT_EQ(TCartwallEnv::FileText(path).count(kMark.toUtf8()), 2);
}

// The lines of the warning about the file's actions.
int WarningsAbout(TCartwallEnv& w, const QString& path) {
  return int(w.s.env.LogLines().filter(kWarning.arg(path)).size());
}

// The object's stored form written to `path` the way another machine would: this one records
// nothing of it.
void WriteAsElsewhere(const Ref<ISerializable>& object, const QString& path) {
  auto doc = CreateXMLDoc();
  doc->SetDocumentElement(object->SaveAsXML(doc, 0));
  doc->SaveToFile(path, true);
}

void SetCommands(const Ref<IActionList>& list, const QString& command) {
  for (int i = 0; i < list->GetCount(); ++i)
    if (auto action = std::dynamic_pointer_cast<TExecuteCommandAction>(list->GetItem(i))) action->SetCommand(command);
}

// An audio file imported as the station imports every file (its sidecar first) and played in a
// cart: the sidecar's actions run when this machine saved them, per list, or when the user
// allowed them.
TEST(FileActions, ActionsFromAnAudioFilesSidecarRunOnlyWhenSavedHereOrAllowed) {
  struct TCase {
    const char* name;
    bool savedHere;       // this machine wrote the sidecar
    bool stopElsewhere;   // then another machine changed the stop actions
    bool userAllows;      // a user is there to answer, and allows them
    std::vector<bool> enabled;  // start and stop actions
    int marks;
    bool warned;
  };
  const TCase cases[] = {
      {"from elsewhere", false, false, false, {false, false}, 0, true},
      {"from elsewhere, allowed by the user", false, false, true, {true, true}, 2, false},
      {"saved here", true, false, false, {true, true}, 2, false},
      {"saved here, stop actions changed elsewhere", true, true, false, {true, false}, 1, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TConsentModule::answer = c.userAllows;
    TConsentModule::asked.clear();
    TCartwallEnv w;
    w.Start(c.userAllows ? ClassesWithConsent() : Classes());
    Ref<TFilePlaylistItem> made = MarkedItem(w, "song.wav");
    made->SetTitle(QStringLiteral("From the sidecar"));
    const QString audio = made->GetFilename();
    const QString sidecar = audio + QStringLiteral(".vmd");
    if (c.savedHere) made->SaveVMD();
    if (c.stopElsewhere) SetCommands(made->GetStopActions(), QStringLiteral("OTHER MARK"));
    if (!c.savedHere || c.stopElsewhere) WriteAsElsewhere(made, sidecar);

    Ref<IPlaylistItem> item = w.s.env.instance->GetFactory()->CreatePlaylistItemFromFile(audio, kAllFileImportTasks, nullptr);
    TPlayoutEnv::Settle();
    ASSERT_EQ(item->GetTitle(), QStringLiteral("From the sidecar"));
    EXPECT_EQ(item->GetStopActions()->GetCount(), 1);  // kept, whether it may run or not
    EXPECT_EQ((std::vector<bool>{!item->GetStartActions()->GetDisabled(), !item->GetStopActions()->GetDisabled()}),
              c.enabled);
    EXPECT_EQ(WarningsAbout(w, sidecar), c.warned ? 1 : 0) << w.s.env.LogLines().join(u'\n').toStdString();
    EXPECT_EQ(TConsentModule::asked.size(), c.userAllows ? 1u : 0u);
    EXPECT_EQ(MarksAfterPlaying(w, item), c.marks);
  }
  TConsentModule::answer = false;
}

// A region container whose filler carries the actions: from elsewhere they are held like those of
// the regions' items (the filler played does not run them); saved here they run.
TEST(FileActions, TheFillerOfARegionContainerIsHeldLikeTheItemsOfItsRegions) {
  struct TCase {
    const char* name;
    bool savedHere;
    bool enabled;
    int marks;
    int warnings;
  };
  const TCase cases[] = {{"from elsewhere", false, false, 0, 1}, {"saved here", true, true, 2, 0}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TCartwallEnv w;
    w.Start(Classes());
    IFactory& factory = *w.s.env.instance->GetFactory();
    Ref<IPlaylist> made = factory.CreatePlaylist();
    Ref<IRegionContainerPlaylistItem> regions = factory.CreateRegionContainerPlaylistItem();
    regions->GetContent(1)->Add(MarkedItem(w, "region.wav"));
    regions->SetFiller(MarkedItem(w, "filler.wav"));
    made->Add(regions);
    const QString path = w.s.env.root.path() + QStringLiteral("/regions.vrp");
    if (c.savedHere) made->SaveToFile(path);
    else Write(path, made->GetXML(false).toUtf8());

    Ref<IPlaylist> loaded = Load(w, path);
    ASSERT_EQ(loaded->GetCount(), 1);
    auto back = std::dynamic_pointer_cast<IRegionContainerPlaylistItem>(loaded->GetItem(0));
    ASSERT_TRUE(back && back->GetFiller());
    Ref<IPlaylistItem> filler = back->GetFiller();
    EXPECT_EQ(!back->GetContent(1)->GetItem(0)->GetStartActions()->GetDisabled(), c.enabled);
    EXPECT_EQ(!filler->GetStartActions()->GetDisabled(), c.enabled);
    EXPECT_EQ(!filler->GetStopActions()->GetDisabled(), c.enabled);
    EXPECT_EQ(Warnings(w, path), c.warnings) << w.s.env.LogLines().join(u'\n').toStdString();
    EXPECT_EQ(MarksAfterPlaying(w, filler), c.marks);
  }
}

// A command item sends its text command when automation reaches it. From a playlist file of
// elsewhere (a command item in a .vrp, a "#Velora COMMAND" line in an M3U) it is held like the
// file's actions: it runs once the user allowed it, else the log names the file and the command
// once; from a file saved here it runs as it always has.
TEST(FileActions, CommandItemsOfPlaylistFilesFromElsewhereRunOnlyOnceAllowed) {
  enum TSource { sElsewhereVRP, sElsewhereM3U, sSavedVRP, sSavedM3U };
  struct TCase {
    const char* name;
    TSource source;
    bool userAllows;  // a user is there to answer, and allows them
    bool runs;
  };
  const TCase cases[] = {
      {"a .vrp from elsewhere", sElsewhereVRP, false, false},
      {"an M3U from elsewhere", sElsewhereM3U, false, false},
      {"a .vrp from elsewhere, allowed by the user", sElsewhereVRP, true, true},
      {"an M3U from elsewhere, allowed by the user", sElsewhereM3U, true, true},
      {"a .vrp saved here", sSavedVRP, false, true},
      {"an M3U saved here", sSavedM3U, false, true},
  };
  const QString command = QStringLiteral("SYSTEMLOG ran the command");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TConsentModule::answer = c.userAllows;
    TConsentModule::asked.clear();
    test::TPlaybackEnv s;
    s.KeepHistory();
    s.Start(c.userAllows ? ClassesWithConsent() : Classes());
    IFactory& factory = FactoryOf(s.p.env.instance);
    Ref<IPlaylist> made = factory.CreatePlaylist();
    auto a = s.Item(QStringLiteral("A"), 2);
    auto b = s.Item(QStringLiteral("B"), 2);
    Ref<ICommandPlaylistItem> item = factory.CreateCommandPlaylistItem();
    item->SetCommand(command);
    made->Add(a);
    made->Add(item);
    made->Add(b);
    const bool m3u = c.source == sElsewhereM3U || c.source == sSavedM3U;
    const QString path = s.p.env.root.path() + (m3u ? QStringLiteral("/list.m3u") : QStringLiteral("/list.vrp"));
    if (c.source == sSavedVRP || c.source == sSavedM3U)
      made->SaveToFile(path);
    else if (m3u)
      Write(path, (a->GetFilename() + QStringLiteral("\n#Velora COMMAND ") + command + u'\n' + b->GetFilename() + u'\n').toUtf8());
    else
      Write(path, made->GetXML(false).toUtf8());

    s.pc->LoadFromFile(path);
    s.Settle();
    ASSERT_EQ(s.pc->GetCount(), 3);
    s.pc->SetAutomation(true);
    s.pc->AutomationPlay();
    s.Settle();
    s.Render(6);
    EXPECT_EQ(s.StateOf(s.pc->GetItem(1)), pisPlayed);
    const QStringList lines = s.Log();
    EXPECT_EQ(lines.count(QStringLiteral("ran the command")), c.runs ? 1 : 0) << lines.join(u'\n').toStdString();
    const QStringList warnings = lines.filter(kWarning.arg(path));
    ASSERT_EQ(warnings.size(), c.runs ? 0 : 1) << lines.join(u'\n').toStdString();
    if (!c.runs) {
      EXPECT_TRUE(warnings[0].contains(command)) << warnings[0].toStdString();
    }
    ASSERT_EQ(TConsentModule::asked.size(), c.userAllows ? 1 : 0);
    if (c.userAllows) {
      EXPECT_TRUE(TConsentModule::asked[0].startsWith(path) && TConsentModule::asked[0].contains(command))
          << TConsentModule::asked[0].toStdString();
    }
  }
  TConsentModule::answer = false;
}

// An event that never falls due by itself (its year has passed) and logs "ran <description>" when
// run.
Ref<IEventListItem> LoggingEvent(const Ref<IInstanceData>& instance, const QString& description) {
  auto event = FactoryOf(instance).CreateEventListItem();
  event->SetYear(2000);
  event->SetDescription(description);
  auto command = CreateObject<TExecuteCommandAction>(instance);
  command->SetCommand(QStringLiteral("SYSTEMLOG ran ") + description);
  event->GetActions()->Add(command);
  return event;
}

// The playout instance's event list: from a file loaded into the running list from elsewhere its
// actions do not run when the event is due; from one this machine saved, or the station's own list
// read at the start from its configuration (also one an earlier version wrote, which recorded
// nothing), they do.
TEST(FileActions, ActionsOfAnEventListFileRunOnlyWhenSavedHere) {
  enum TSource { sStationsOwnAtStart, sElsewhereLoaded, sSavedHere };
  struct TCase {
    const char* name;
    TSource source;
  };
  const TCase cases[] = {
      {"the station's own list, read at the start", sStationsOwnAtStart},
      {"loaded from elsewhere into the running list", sElsewhereLoaded},
      {"saved here", sSavedHere},
  };
  // Such an event as another machine writes it.
  const QByteArray foreign =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<EventList><Event Enabled=\"on\"><Year>2000</Year>"
      "<Description>filed</Description><ActionList><Action Class=\"ExecuteCommand\">"
      "<Command>SYSTEMLOG ran filed</Command></Action></ActionList></Event></EventList>\n";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::TPlayoutStart s;
    const QString file = s.Root() + (c.source == sElsewhereLoaded ? QStringLiteral("other.vre")
                                                                   : QStringLiteral("config/events.vre"));
    if (c.source == sStationsOwnAtStart) {
      ASSERT_TRUE(QDir().mkpath(s.Root() + QStringLiteral("config")));
      Write(file, foreign);
    }
    s.Start();
    Ref<IEventList> list = s.playout->GetEventList();
    if (c.source == sElsewhereLoaded) {
      Write(file, foreign);
      list->LoadFromFile(file);
    } else if (c.source == sSavedHere) {
      list->Add(LoggingEvent(s.env.instance, QStringLiteral("filed")));
      s.playout->SaveEventList();
      list->Clear();
      list->LoadFromFile(file);
    }
    ASSERT_EQ(list->GetCount(), 1);
    ASSERT_EQ(list->GetItem(0)->GetActions()->GetCount(), 1);
    const bool runs = c.source != sElsewhereLoaded;
    EXPECT_EQ(list->GetItem(0)->GetActions()->GetDisabled(), !runs);
    // An event added here is the user's own and runs; once it has, the other one has been handled.
    list->Add(LoggingEvent(s.env.instance, QStringLiteral("last")));
    for (int i = 0; i < list->GetCount(); ++i)
      s.playout->Post(QStringLiteral("EVENTLIST_EVENT"),
                      {QVariant::fromValue<qint64>(qint64(list->GetItem(i)->GetObjectID())), true});
    QStringList lines;
    ASSERT_TRUE(test::PumpUntil([&] {
      lines = s.env.LogLines();
      return lines.contains(QStringLiteral("ran last"));
    }));
    EXPECT_EQ(lines.count(QStringLiteral("ran filed")), runs ? 1 : 0);
    const QStringList warnings = lines.filter(kWarning.arg(file));
    ASSERT_EQ(warnings.size(), runs ? 0 : 1) << lines.join(u'\n').toStdString();
    if (!runs) { EXPECT_TRUE(warnings[0].contains(QStringLiteral("SYSTEMLOG ran filed"))) << warnings[0].toStdString(); }
  }
}

// The question may take a while, and the station plays on meanwhile: the cart wall is not locked
// while the user is asked about a file's actions, whichever way the file came in.
TEST(FileActions, TheUserIsAskedWithoutTheCartwallLocked) {
  struct TCase {
    const char* name;
    bool pageList;  // else a cart loaded by command, with its sidecar
  };
  const TCase cases[] = {{"a cart loaded by command", false}, {"a page list naming a page from elsewhere", true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TConsentModule::answer = false;
    TConsentModule::asked.clear();
    TCartwallEnv w;
    w.Start(ClassesWithConsent());
    std::vector<bool> unlocked;
    TConsentModule::onAsk = [&] {
      // A thread of the station that needs the cart wall; a lock held by the asking thread keeps
      // it out until the probe gives up. It only tries the lock: a wait would follow the test's
      // clock, which stands still while the user is asked.
      std::thread probe([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        bool got = false;
        while (!(got = w.control->BeginUpdateWithTimeout(0)) && std::chrono::steady_clock::now() < until)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (got) w.control->EndUpdate();
        unlocked.push_back(got);
      });
      probe.join();
    };
    Ref<TFilePlaylistItem> made = MarkedItem(w, "song.wav");
    const QString audio = made->GetFilename();
    if (c.pageList) {
      const QString page = w.s.env.root.path() + QStringLiteral("/foreign.vcp");
      Write(page, QStringLiteral("<CartwallPage><CartwallItems><CartwallItem Class=\"Audio\" ID=\"{A}\">"
                                 "<PlaylistItem Class=\"File\"><Filename>%1</Filename><StartActions>"
                                 "<Action Class=\"ExecuteCommand\"><Command>%2</Command></Action>"
                                 "</StartActions></PlaylistItem></CartwallItem></CartwallItems></CartwallPage>")
                      .arg(audio, kMark)
                      .toUtf8());
      const QString list = w.s.env.root.path() + QStringLiteral("/pages.vcpx");
      Write(list, ("<CartwallPageList><CartwallPage Filename=\"" + page + "\"/></CartwallPageList>").toUtf8());
      w.control->LoadPageListFromFile(list);
    } else {
      WriteAsElsewhere(made, audio + QStringLiteral(".vmd"));
      w.control->ExecuteCommand(QStringLiteral("CARTWALL 1 LOAD ") + audio);
    }
    TPlayoutEnv::Settle();
    TConsentModule::onAsk = nullptr;
    EXPECT_EQ(TConsentModule::asked.size(), 1u);
    EXPECT_EQ(unlocked, std::vector<bool>{true});
    ASSERT_EQ(w.Page()->GetItems()->GetCount(), 1);
    EXPECT_EQ(test::CommandsWhilePlaying(w, w.Page(), kMark), 0);
  }
}

}  // namespace
}  // namespace velora
