// Actions that playlist and page files carry in their items (start and stop actions, action cue
// entries, items inside containers), played in a cart on the no-audio output rendered offline:
// those of a file from elsewhere stay in the items but do not run, with a warning naming the file,
// unless the user allows them; those saved on this machine run.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "cartwall_test_support.h"
#include "exchange/exchange_module.h"
#include "model/container_items.h"
#include "model/playlist.h"
#include "model/standard_action_kinds.h"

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

}  // namespace
}  // namespace velora
