// The playlist's own file operations through the registered formats: which class a filter or an
// extension chooses, what the formats tell the file dialogs, the errors, and atomic saves.
#include <gtest/gtest.h>

#include <QDir>

#include "exchange/file_storage.h"
#include "exchange_test_support.h"
#include "framework/xml_document.h"

namespace velora {
namespace {

using namespace velora::test;

// Saves and loads playlists through the format classes registered with the factory, and checks how
// a format is chosen, what it reports about itself and what is left after a failure. The first
// tests read the class lists directly; their order matters, since an extension shared by two
// exporters goes to the one registered first. The later tests start from a small sample list, go
// through the playlist's own load and save methods, and compare the XML of the lists before and
// after. The last test limits the file size to make a write stop partway.
struct TClassRow {
  std::string id;
  std::string description;
  QStringList extensions;
};

// Works for importers and exporters alike, as the interface ID picks the list. Rows keep the
// factory's order, which the callers compare.
std::vector<TClassRow> Registered(IFactory& factory, const char* iid) {
  std::vector<TClassRow> rows;
  for (const auto& cls : factory.GetClasses(QString::fromLatin1(iid))) {
    // A class without the storage interface gives a row with a marker text, so the comparison
    // fails with a readable value and no null pointer is used.
    auto storage = Supports<IFileStorageClass>(cls);
    rows.push_back({cls->GetClassID().toStdString(), cls->GetClassDescription().toStdString(),
                    storage ? StringsText(storage->GetExtensions()) : QStringList{"<no storage class>"}});
  }
  return rows;
}

TEST(PlaylistFormats, AreRegisteredUnderTheirIdentifiersInOrder) {
  TExchangeInstance f;
  const auto importers = Registered(f.Factory(), IPlaylistImporter::IID);
  const auto exporters = Registered(f.Factory(), IPlaylistExporter::IID);
  // The sizes are asserted first because the loops below use the same index for the expected rows.
  ASSERT_EQ(importers.size(), 5u);
  ASSERT_EQ(exporters.size(), 6u);
  // The importer of playlists with files is "VPREImport", its exporter "VRPEExport": both exactly so.
  const std::vector<std::tuple<std::string, std::string, QStringList>> expectedImporters = {
      {"VRP", "Playlist", {"vrp"}},
      {"VRD", "Desktop", {"vrd", "vrt"}},
      {"VPREImport", "Export Playlist", {"vrpe"}},
      {"M3U", "M3U Playlist", {"m3u"}},
      {"CSV", "CSV file", {"csv"}}};
  const std::vector<std::tuple<std::string, std::string, QStringList>> expectedExporters = {
      {"VRP", "Playlist", {"vrp"}},
      {"VRPEExport", "Export Playlist", {"vrpe"}},
      // The plain form before the extended one: a ".m3u" saved without a filter is plain M3U.
      {"M3U", "M3U Playlist", {"m3u"}},
      {"ExtM3U", "Extended M3U Playlist", {"m3u"}},
      {"HTML", "Printable HTML", {"html"}},
      {"CustomText", "Custom Text File", {"txt"}}};
  for (size_t i = 0; i < importers.size(); ++i) {
    EXPECT_EQ(importers[i].id, std::get<0>(expectedImporters[i]));
    EXPECT_EQ(importers[i].description, std::get<1>(expectedImporters[i]));
    EXPECT_EQ(importers[i].extensions, std::get<2>(expectedImporters[i]));
  }
  for (size_t i = 0; i < exporters.size(); ++i) {
    EXPECT_EQ(exporters[i].id, std::get<0>(expectedExporters[i]));
    EXPECT_EQ(exporters[i].description, std::get<1>(expectedExporters[i]));
    EXPECT_EQ(exporters[i].extensions, std::get<2>(expectedExporters[i]));
  }
  // The factory learnt the importers' extensions.
  for (const char* name : {"a.vrp", "b.VRD", "c.vrt", "d.vrpe", "e.m3u", "g.csv"})
    EXPECT_TRUE(f.Factory().IsPlaylistFile(name)) << name;
  // The whole extension has to match; m3u8 is not accepted for beginning with m3u.
  EXPECT_FALSE(f.Factory().IsPlaylistFile(QStringLiteral("f.m3u8")));
}

TEST(PlaylistFormats, TheClassesAnswerForTheirFilesWithoutAnObject) {
  TExchangeInstance f;
  auto classes = f.Factory().GetClasses(QString::fromLatin1(IPlaylistImporter::IID));
  // The positions follow the registration order checked in the test above: 0 is VRP and 1 is VRD.
  auto vrp = Supports<IFileStorageClass>(classes.at(0));
  auto vrd = Supports<IFileStorageClass>(classes.at(1));
  ASSERT_TRUE(vrp && vrd);
  EXPECT_EQ(StringsText(vrp->GetFileFilter()), QStringList({"Playlist (*.vrp)=*.vrp"}));
  // There is one filter entry per extension, each with the class description in front.
  EXPECT_EQ(StringsText(vrd->GetFileFilter()), QStringList({"Desktop (*.vrd)=*.vrd", "Desktop (*.vrt)=*.vrt"}));
  // Of the two extensions, vrd and vrt, the first is the default.
  EXPECT_EQ(vrd->GetDefaultExtension(), QStringLiteral("vrd"));
  // An extension written in upper case is the same extension.
  EXPECT_TRUE(vrp->SupportsExtension(QStringLiteral("VRP")));
  EXPECT_TRUE(vrd->SupportsExtension(QStringLiteral("vrt")));
  EXPECT_FALSE(vrp->SupportsExtension(QStringLiteral("vrd")));
  // A file name without an extension gives an empty string, which must not match a format.
  EXPECT_FALSE(vrp->SupportsExtension(QString()));
  EXPECT_EQ(classes.at(0)->GetClassTypeDescription(), QStringLiteral("Playlist file import filter"));
  auto exporters = f.Factory().GetClasses(QString::fromLatin1(IPlaylistExporter::IID));
  EXPECT_EQ(exporters.at(1)->GetClassTypeDescription(), QStringLiteral("Playlist file export filter"));
}

TEST(PlaylistFormats, WarningsAreHandedOutAsACopy) {
  TExchangeInstance f;
  auto importer = f.CreateStorage<IPlaylistImporter>(QStringLiteral("VRP"));
  ASSERT_TRUE(importer);
  Ref<IStrings> warnings = importer->GetWarnings();
  warnings->Add(QStringLiteral("changed by the caller"));
  // A second request still gives an empty list, so the text added above went into the caller's
  // copy.
  EXPECT_EQ(importer->GetWarnings()->GetCount(), 0);
}

// Morning: three items with titles, one played.
Ref<IPlaylist> MorningList(TExchangeInstance& f) {
  Ref<IPlaylist> list = f.Factory().CreatePlaylist();
  list->SetTitle(QStringLiteral("Morning"));
  f.Append(list, QStringLiteral("TestCueable"), QStringLiteral("One"), 180);
  f.Append(list, QStringLiteral("Break"));
  f.Append(list, QStringLiteral("TestCueable"), QStringLiteral("Three"), 60);
  // Metadata is addressed by position, so the item has to be in the list before its state can be
  // set.
  list->GetMetadata(0)->SetState(pisPlayed);
  return list;
}

TEST(PlaylistFiles, SavedAndLoadedThroughEveryRouteReadBackEqual) {
  struct TCase {
    const char* name;
    const char* file;
    std::function<void(const Ref<IPlaylist>& from, const Ref<IPlaylist>& to, const QString& file)> copy;
  };
  const std::vector<TCase> cases = {
      {"by extension", "morning.vrp",
       [](auto& from, auto& to, auto& file) {
         from->SaveToFile(file);
         to->LoadFromFile(file);
       }},
      {"with a filter, any extension", "morning.xml",
       [](auto& from, auto& to, auto& file) {
         // The extension xml belongs to none of the registered formats, so the filter alone
         // decides here, for saving and for loading.
         from->SaveToFileWithFilter(file, QStringLiteral("VRP"));
         to->LoadFromFileWithFilter(file, QStringLiteral("VRP"));
       }},
      {"loaded like LoadFromFileEx", "morning.vrp",
       [](auto& from, auto& to, auto& file) {
         // An empty filter means that the extension decides, as in the plain calls.
         from->SaveToFileWithFilter(file, QString());
         to->LoadFromFileEx(file, QString(), nullptr, nullptr);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own instance, so the file name used by two of the cases cannot hide a
    // save that wrote nothing.
    TExchangeInstance f;
    Ref<IPlaylist> list = MorningList(f);
    Ref<IPlaylist> back = f.Factory().CreatePlaylist();
    // The target list starts with an item of its own. A load that appended instead of replacing
    // would leave it in the XML.
    f.Append(back, QStringLiteral("Break"), QStringLiteral("replaced by the load"));
    c.copy(list, back, f.Path(QString::fromLatin1(c.file)));
    EXPECT_EQ(back->GetXML(false), list->GetXML(false));
  }
  // The factory's playlist from a file.
  TExchangeInstance f;
  Ref<IPlaylist> list = MorningList(f);
  list->SaveToFile(f.Path(QStringLiteral("m.vrp")));
  EXPECT_EQ(f.Factory().CreatePlaylistFromFile(f.Path(QStringLiteral("m.vrp")))->GetXML(false), list->GetXML(false));
}

TEST(PlaylistFiles, FailedLoadsAndSavesNameTheCauseAndChangeNothing) {
  TExchangeInstance f;
  // The content is a valid playlist, so the extension is the one reason for the load to fail.
  WriteFile(f.Path(QStringLiteral("list.xyz")), "<Playlist Title=\"Other\"/>");
  // The text breaks off after the title has been read. A loader that filled the list while parsing
  // would leave the title Other behind.
  WriteFile(f.Path(QStringLiteral("broken.vrp")), "<Playlist Title=\"Other\"><PlaylistItem");
  struct TCase {
    const char* name;
    std::function<void(const Ref<IPlaylist>&)> call;
    std::string message;  // empty: only the prefix is checked
  };
  // Several of these paths, such as list.vrp and list.vrpe, are not created. That the message
  // still names the extension or filter shows that the format is chosen before the file is opened.
  // Filter identifiers are compared with their case: vrp is unknown although VRP exists.
  const std::vector<TCase> cases = {
      {"unknown extension", [&](auto& l) { l->LoadFromFile(f.Path(QStringLiteral("list.xyz"))); },
       "Error loading playlist: Unknown file extension: xyz"},
      {"unknown extension, with Ex", [&](auto& l) { l->LoadFromFileEx(f.Path(QStringLiteral("list.xyz")), {}, nullptr, nullptr); },
       "Error loading playlist: Unknown file extension: xyz"},
      {"no extension", [&](auto& l) { l->LoadFromFile(f.Path(QStringLiteral("list"))); },
       "Error loading playlist: Unknown file extension: "},
      {"unknown filter", [&](auto& l) { l->LoadFromFileWithFilter(f.Path(QStringLiteral("list.vrp")), QStringLiteral("vrp")); },
       "Error loading playlist: Unknown file filter: vrp"},
      {"the exporter's identifier is no importer's",
       [&](auto& l) { l->LoadFromFileWithFilter(f.Path(QStringLiteral("list.vrpe")), QStringLiteral("VRPEExport")); },
       "Error loading playlist: Unknown file filter: VRPEExport"},
      {"a file that is no XML", [&](auto& l) { l->LoadFromFile(f.Path(QStringLiteral("broken.vrp"))); }, ""},
      {"a missing file", [&](auto& l) { l->LoadFromFile(f.Path(QStringLiteral("missing.vrp"))); }, ""},
      {"save, unknown extension", [&](auto& l) { l->SaveToFile(f.Path(QStringLiteral("out.xyz"))); },
       "Error saving playlist: Unknown file extension: xyz"},
      {"save, the importer's identifier is no exporter's",
       [&](auto& l) { l->SaveToFileWithFilter(f.Path(QStringLiteral("out.vrpe")), QStringLiteral("VPREImport")); },
       "Error saving playlist: Unknown file filter: VPREImport"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<IPlaylist> list = MorningList(f);
    // Taken from a fresh list for each case, so a change made by one failed call cannot affect the
    // next.
    const QString before = list->GetXML(false);
    const std::string message = MessageOf([&] { c.call(list); });
    // The full text is compared where the program words the reason itself. For broken or missing
    // files the reason comes after the prefix and may differ between systems, so the prefix is
    // enough.
    if (!c.message.empty()) EXPECT_EQ(message, c.message);
    else if (std::string(c.name).rfind("save", 0) == 0) EXPECT_EQ(message.rfind("Error saving playlist: ", 0), 0u) << message;
    else EXPECT_EQ(message.rfind("Error loading playlist: ", 0), 0u) << message;
    EXPECT_EQ(list->GetXML(false), before);
  }
  // A refused save must not create its target, not even an empty file.
  EXPECT_FALSE(QFile::exists(f.Path(QStringLiteral("out.xyz"))));
  EXPECT_FALSE(QFile::exists(f.Path(QStringLiteral("out.vrpe"))));
}

TEST(PlaylistFiles, ASaveThatFailsHalfwayLeavesTheOldFileWhole) {
  // The two names go through different exporters, so each has to keep the old file by itself. The
  // sample list has no audio files, so for vrpe nothing is copied and the playlist is the one file
  // written.
  for (const char* name : {"list.vrp", "list.vrpe"}) {
    SCOPED_TRACE(name);
    TExchangeInstance f;
    const QString path = f.Path(QString::fromLatin1(name));
    Ref<IPlaylist> small = MorningList(f);
    small->SaveToFile(path);
    const QByteArray old = ReadFile(path);
    // If the old file were empty, the comparison at the end would also pass for a file cut to
    // nothing.
    ASSERT_FALSE(old.isEmpty());
    // A new version far larger than the old one: its write stops where the limit is.
    Ref<IPlaylist> large = MorningList(f);
    // The titles alone, Item 0 to Item 199, come to 1,490 characters, well past the 512 bytes that
    // the limit leaves above the old size.
    for (int i = 0; i < 200; ++i) f.Append(large, QStringLiteral("TestCueable"), QStringLiteral("Item %1").arg(i), 30);
    std::string message;
    {
      // The limit lies above the old size, so the write gets some way before it stops. The inner
      // block ends the limit before the checks run.
      TFileSizeLimit limit(rlim_t(old.size()) + 512);
      ASSERT_TRUE(limit.Ok());
      message = MessageOf([&] { large->SaveToFile(path); });
    }
    EXPECT_EQ(message.rfind("Error saving playlist: ", 0), 0u) << message;
    // The same bytes as before mean that the new version did not go into the old file directly: a
    // partial write there would have replaced its beginning.
    EXPECT_EQ(ReadFile(path), old);
    // Nothing is left beside it.
    EXPECT_EQ(QDir(f.root.path()).entryList(QDir::Files).size(), 1) << QDir(f.root.path()).entryList(QDir::Files).join(u' ').toStdString();
  }
}

}  // namespace
}  // namespace velora
