// The library imports from other systems (SAM song lists, Carmen tables, GSelector XML, DRS2006
// texts) against a real music database on an SQLite file whose storage is a temporary folder.
// Every input is written by the tests from the formats' descriptions.
#include <gtest/gtest.h>

#include <QProcess>
#include <functional>
#include <map>

#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "exchange/library_imports.h"
#include "framework/progress_indicator.h"
#include "framework/sql_access.h"
#include "framework/translation_catalogue.h"
#include "musicdb/db_connection_fixture.h"

namespace velora {
namespace {

// The number of fields is checked as strictly as their text: a trailing delimiter adds an empty
// field, a lone delimiter gives two, but an empty line gives none at all.
TEST(LooseFields, SplitsAsTheExportsWriteThem) {
  struct TCase {
    const char* Line;
    QChar Delimiter;
    QStringList Fields;
  };
  const TCase cases[] = {
      {"\x01\t  a,b", u',', {"a", "b"}},                        // leading control characters
      {"\"say \"\"hi\"\"\",x", u',', {"say \"hi\"", "x"}},      // doubled quotes
      {"\"ab\"cd,e", u',', {"ab", "cd", "e"}},                  // text after the closing quote
      {"a,\"open, to the end", u',', {"a", "open, to the end"}},
      {"a,,b", u',', {"a", "", "b"}},
      {"a,b,", u',', {"a", "b", ""}},                           // trailing delimiter
      {"The Beatles , Let It Be", u',', {"The Beatles", "Let It Be"}},  // blanks do not split
      {"a;b c;", u';', {"a", "b c", ""}},
      {"", u',', {}},
      {",", u',', {"", ""}},
  };
  // The cases have no names, so the line itself is printed when one fails.
  for (const TCase& c : cases)
    EXPECT_EQ(SplitLooseFields(QString::fromUtf8(c.Line), c.Delimiter), c.Fields) << c.Line;
}

// Hours, minutes and seconds add up to seconds, so 0:03:15 is 3 * 60 + 15 = 195. Text that is no
// time gives 0 without an exception, and so does a minute count out of range: 0:61:00 is 0 and not
// 3660.
TEST(DRSTime, ReadsTimesOfDay) {
  const std::pair<const char*, double> cases[] = {
      {"0:03:15", 195}, {"00:03:15.5", 195.5}, {"1:00:00", 3600}, {"x", 0}, {"", 0}, {"0:61:00", 0}};
  for (const auto& [text, seconds] : cases) EXPECT_DOUBLE_EQ(ReadDRSTime(QString::fromLatin1(text)), seconds) << text;
}

// Records what an import shows.
class TShownProgress : public TDummyProgressIndicator {
 public:
  // Each call is appended, repeats included, so a test compares the exact sequence of texts shown.
  void SetCurrentItem(const QString& value) override { Items << value; }
  void StepIt() override { ++Steps; }
  // Starts and stops are counted apart, so a test can check that they pair up, or that an import
  // failed before it started the progress at all.
  void StartProgress() override { ++Started; }
  void StopProgress() override { ++Stopped; }
  QStringList Items;
  int Steps = 0, Started = 0, Stopped = 0;
};

// What one call of Run leaves behind. An empty Error means that the import threw no Exception.
struct TImportResult {
  Ref<IPlaylist> Modified, New;
  QString Error;
  QStringList Warnings;
  // Each result brings an indicator of its own, so the counts start at 0 for every run.
  std::shared_ptr<TShownProgress> Progress = std::make_shared<TShownProgress>();
};

// Gives each test a database that knows two files, a.mp3 and b.mp3, and Run to put an importer to
// work on it. Importers put changed items into one list and new ones into another; the tests save
// from these lists themselves where they need the result stored.
class LibraryImport : public DBConnectionFixture {
 protected:
  void SetUp() override {
    DBConnectionFixture::SetUp();
    // A fatal failure or a skip in the base SetUp leaves just that function, so without this check
    // the lines below would go on without a usable connection.
    if (HasFatalFailure() || IsSkipped()) return;
    c = Connected();
    // The cast to a reference throws if the instance lacks the interface. The importers are
    // created with the same instance, so switches written through config reach them.
    config = dynamic_cast<IInstanceServices&>(*instance).GetConfig();
    // a.mp3 of 200 s and b.mp3, both known to the database.
    Ref<IPlaylistItem> a = FileItem(Path("a.mp3"), QStringLiteral("Old A"));
    // The duration is the base for positions counted from the end: 5 s before the end of a.mp3 is
    // 195. The start-next position of 150 and the old album are there to show what an import
    // leaves alone.
    a->SetDuration(200);
    a->SetCuePosition(ptStartNext, 150);
    a->GetAttributes()->SetValue(QStringLiteral("Album"), QStringLiteral("Old Album"));
    idA = Save(a);
    Ref<IPlaylistItem> b = FileItem(Path("b.mp3"), QStringLiteral("Old B"));
    b->SetDuration(120);
    idB = Save(b);
  }

  // Returns the ID carried by the item that the save hands back, which is what Stored expects.
  QString Save(const Ref<IPlaylistItem>& item) {
    return c->SavePlaylistItemEx(item, {TDBSaveOption::soAddItem}, QStringLiteral("unsorted"))
        ->GetDatabaseID();
  }
  QString Path(const char* name) { return storageRoot + QStringLiteral("/pop/") + QLatin1String(name); }
  // Asks the connection by ID, so a test sees what was saved and not the object it worked on.
  Ref<IPlaylistItem> Stored(const QString& id) { return c->CreatePlaylistItem(id); }

  // A second call with the same name replaces the file. The QFile closes when the function
  // returns, so the bytes are written out before an importer opens the path.
  QString WriteFile(const char* name, const QByteArray& bytes) {
    const QString path = root.path() + u'/' + QLatin1String(name);
    QFile file(path);
    // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and do not
    // compile in a function that returns one.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }

  // Uses the connection that the member c holds at the time of the call, so a test can exchange c
  // between two runs.
  TImportResult Run(const Ref<IDBImporter>& importer, const QString& file) {
    TImportResult r;
    // Both lists exist before the import begins, so tests can count their items after a failure
    // too.
    r.Modified = instance->GetFactory()->CreatePlaylist();
    r.New = instance->GetFactory()->CreatePlaylist();
    // An Exception becomes the text in Error; anything else thrown is not caught here and fails
    // the test.
    try {
      importer->ImportFile(c, file, r.Modified, r.New, r.Progress);
    } catch (const Exception& e) {
      r.Error = e.Message();
    }
    // Read outside the try block, so warnings given before a failure are kept as well.
    const Ref<IStrings> warnings = importer->GetWarnings();
    for (int i = 0; i < warnings->GetCount(); ++i) r.Warnings << warnings->GetItem(i);
    return r;
  }

  // A SAM line of the layout's width with the given columns set.
  static QString SAMLine(int columns, const std::map<int, QString>& values) {
    // Columns without a value become empty fields: SAMLine(45, {{1, path}}) gives 45 fields with
    // 44 commas. Nothing is quoted, so a value must not contain a comma, and a column number at or
    // beyond the width is ignored.
    QStringList fields;
    for (int i = 0; i < columns; ++i) {
      const auto it = values.find(i);
      fields << (it == values.end() ? QString() : it->second);
    }
    return fields.join(u',');
  }

  Ref<TBaseDBConnection> c;
  Ref<IConfiguration> config;
  // Database IDs of a.mp3 and b.mp3, set by SetUp.
  QString idA, idB;
};

// --- SAM ---------------------------------------------------------------------------------------

TEST_P(LibraryImport, SAMListsSetWhatTheirSwitchesAllow) {
  // Column numbers of the two layouts: file, artist, title, album, year, cue text, song type,
  // picture, ISRC, genre, comment.
  struct TColumns {
    // Column numbers count from 0, and -1 marks a column that the layout does not have.
    int Count, File, Artist, Title, Album, Year, Cue, SongType, Picture, ISRC, Genre, Comment;
  };
  const TColumns older{45, 1, 14, 15, 16, 25, 36, -1, -1, 21, 26, 29};
  const TColumns newer{50, 6, 1, 2, 21, 30, 41, 9, 36, 26, 31, 34};
  struct TCase {
    const char* Name;
    bool New;
    // The switches to turn off for the case; all others in the list below are turned on.
    std::vector<const char*> OffKeys;
    // Positions as letter=milliseconds, joined by an ampersand.
    const char* Cue;
    std::function<void(const Ref<IPlaylistItem>&)> Check;
  };
  const TCase cases[] = {
      {"older, cue and fade", false, {}, "c=1200&f=182000",
       [](const Ref<IPlaylistItem>& i) {
         // c=1200 is in milliseconds, the position in seconds: 1200 / 1000 = 1.2. In the same way
         // f=182000 gives 182.
         EXPECT_DOUBLE_EQ(i->GetCuePosition(ptCueIn), 1.2);
         EXPECT_DOUBLE_EQ(i->GetCuePosition(ptFadeOut), 182);
         // The cue text has no x, so the stored position stays.
         EXPECT_DOUBLE_EQ(i->GetCuePosition(ptStartNext), 150);
         EXPECT_EQ(i->GetArtist(), "The Beatles");
         EXPECT_EQ(i->GetTitle(), "Let It Be");
         EXPECT_EQ(i->GetComment(), "note");
         EXPECT_EQ(i->GetAttributes()->GetValue("Album"), "Past Masters");
         EXPECT_EQ(i->GetAttributes()->GetValue("Year"), "1970");
         EXPECT_EQ(i->GetAttributes()->GetValue("ISRC"), "GB0001");
         EXPECT_EQ(i->GetAttributes()->GetValue("Genre"), "Pop");
       }},
      {"start next", false, {}, "x=9000",
       [](const Ref<IPlaylistItem>& i) { EXPECT_DOUBLE_EQ(i->GetCuePosition(ptStartNext), 9); }},
      {"ramp", true, {}, "i=4000",
       [](const Ref<IPlaylistItem>& i) {
         EXPECT_DOUBLE_EQ(i->GetCuePosition(ptRamp1), 4);
         EXPECT_EQ(i->GetAttributes()->GetValue("SAM4 Songtype"), "S");
         EXPECT_EQ(i->GetAttributes()->GetValue("Picture"), "cover.jpg");
       }},
      {"fade-out off", true, {"ImportFadeOut"}, "f=1000&x=2000&c=500",
       [](const Ref<IPlaylistItem>& i) {
         // ImportFadeOut governs both f and x: neither 1 nor 2 arrives, and start next keeps its
         // 150. The cue-in has a switch of its own, so c=500 still gives 0.5.
         EXPECT_DOUBLE_EQ(i->GetCuePosition(ptFadeOut), 0);
         EXPECT_DOUBLE_EQ(i->GetCuePosition(ptStartNext), 150);
         EXPECT_DOUBLE_EQ(i->GetCuePosition(ptCueIn), 0.5);
       }},
      {"artist off", false, {"ImportArtist"}, "",
       [](const Ref<IPlaylistItem>& i) {
         EXPECT_EQ(i->GetArtist(), "Artist");
         EXPECT_EQ(i->GetTitle(), "Let It Be");
       }},
      {"attributes off", true, {"ImportAttributes", "ImportSongtype"}, "",
       [](const Ref<IPlaylistItem>& i) {
         // With the attributes off, the stored album survives although the line has another one,
         // and the year, which the item did not have, is not added.
         EXPECT_EQ(i->GetAttributes()->GetValue("Album"), "Old Album");
         EXPECT_EQ(i->GetAttributes()->GetValue("Year"), "");
         EXPECT_EQ(i->GetAttributes()->IndexOfName("SAM4 Songtype"), -1);
       }},
  };
  // No case saves its result, so every one starts from a.mp3 as SetUp stored it.
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.Name);
    // All eight switches are written for each case, since the configuration outlives the round;
    // otherwise ImportFadeOut, turned off in one case, would still be off in the next.
    for (const char* key : {"ImportArtist", "ImportTitle", "ImportComment", "ImportCueIn", "ImportRamp",
                            "ImportFadeOut", "ImportAttributes", "ImportSongtype"}) {
      // Compared as QLatin1String because == on two char pointers would compare addresses and not
      // text.
      const bool off = std::find_if(k.OffKeys.begin(), k.OffKeys.end(), [&](const char* o) {
                         return QLatin1String(o) == QLatin1String(key);
                       }) != k.OffKeys.end();
      config->WriteOnOff(ccMain, QStringLiteral("SAM4Import"), QString::fromLatin1(key), !off);
    }
    const TColumns& l = k.New ? newer : older;
    std::map<int, QString> values{{l.File, Path("a.mp3")},      {l.Artist, "The Beatles"},
                                  {l.Title, "Let It Be"},       {l.Album, "Past Masters"},
                                  {l.Year, "1970"},             {l.Cue, QString::fromLatin1(k.Cue)},
                                  {l.ISRC, "GB0001"},           {l.Genre, "Pop"},
                                  {l.Comment, "note"}};
    // These two columns are -1 in the older layout, so they may be set for the newer one only.
    if (k.New) {
      values[l.SongType] = QStringLiteral("S");
      values[l.Picture] = QStringLiteral("cover.jpg");
    }
    // Both headers have the full width of their layout, 2 + 48 = 50 and 2 + 43 = 45 columns, so
    // they are not turned away for a wrong column count.
    const QString header = k.New ? QStringLiteral("songID,artist") + QString(",x").repeated(48)
                                 : QStringLiteral("ID,filename") + QString(",x").repeated(43);
    // The last two lines are one column too narrow and one too wide but name b.mp3, which the
    // database knows. If the width went unchecked, b.mp3 could turn up as a second modified item.
    const QString text = header + "\r\n" + SAMLine(l.Count, values) + "\r\n" +
                         SAMLine(l.Count, {{l.File, Path("unknown.mp3")}}) + "\r\n" +
                         SAMLine(l.Count - 1, {{l.File, Path("b.mp3")}}) + "\r\n" +
                         SAMLine(l.Count + 1, {{l.File, Path("b.mp3")}}) + "\r\n";
    // Both branches are converted to the interface, because the conditional operator needs one
    // common type.
    const Ref<IDBImporter> importer =
        k.New ? Ref<IDBImporter>(CreateObject<TSAM4NewDBImporter>(instance))
              : Ref<IDBImporter>(CreateObject<TSAM4DBImporter>(instance));
    const TImportResult r = Run(importer, WriteFile("sam.csv", text.toUtf8()));
    ASSERT_EQ(r.Error, "");
    ASSERT_EQ(r.Modified->GetCount(), 1);
    EXPECT_EQ(r.New->GetCount(), 0);
    k.Check(r.Modified->GetItem(0));
    // Header (the newer shows it as skipped), the song's column 1, the unknown file leaves the
    // title as it was, then two lines of the wrong width.
    const QString column1 = values[1];
    const QString afterHeader = k.New ? QStringLiteral("(skipped)") : QString();
    EXPECT_EQ(r.Progress->Items,
              QStringList({afterHeader, column1, column1, "[wrong column count]", "[wrong column count]"}));
  }
}

TEST_P(LibraryImport, SAMSavesRoundTripAndEqualLinesAreNotListed) {
  // The newer layout without a header: the first line is imported as a song, so an importer must
  // not skip the first line blindly. Column 21 is present but empty, which is different from a
  // switched-off album.
  const std::map<int, QString> song{{6, Path("a.mp3")}, {1, "Artist"},     {2, "New A"},
                                    {21, ""},           {41, "c=2500"},    {9, "S"}};
  const QString file = WriteFile("sam.csv", SAMLine(50, song).toUtf8());
  TImportResult r = Run(CreateObject<TSAM4NewDBImporter>(instance), file);
  ASSERT_EQ(r.Modified->GetCount(), 1);
  // The modified item carries its database ID, so saving it without options updates the stored
  // a.mp3, as the next lines check.
  c->SavePlaylistItemEx(r.Modified->GetItem(0), {}, {});
  const Ref<IPlaylistItem> stored = Stored(idA);
  EXPECT_EQ(stored->GetTitle(), "New A");
  EXPECT_DOUBLE_EQ(stored->GetCuePosition(ptCueIn), 2.5);
  // The empty album removed the attribute.
  EXPECT_EQ(stored->GetAttributes()->IndexOfName("Album"), -1);
  EXPECT_EQ(stored->GetAttributes()->GetValue("SAM4 Songtype"), "S");
  // The same list again changes nothing.
  r = Run(CreateObject<TSAM4NewDBImporter>(instance), file);
  // A song is listed when the line differs from the stored item. After the save nothing differs,
  // and the empty album finds no attribute left to remove.
  EXPECT_EQ(r.Modified->GetCount(), 0);
  EXPECT_EQ(r.New->GetCount(), 0);
}

TEST_P(LibraryImport, AnOversizedCueNumberIsWarnedAboutAndTheImportGoesOn) {
  // The first cue number is beyond a 32-bit integer. It costs just its own position: f=100000 on
  // the same line still gives 100 s, and the next line is imported although no line break ends it.
  const QString text = SAMLine(45, {{1, Path("a.mp3")}, {36, "c=99999999999&f=100000"}}) + "\n" +
                       SAMLine(45, {{1, Path("b.mp3")}, {36, "c=3000"}});
  const TImportResult r = Run(CreateObject<TSAM4DBImporter>(instance), WriteFile("sam.csv", text.toUtf8()));
  EXPECT_EQ(r.Error, "");
  ASSERT_EQ(r.Modified->GetCount(), 2);
  EXPECT_DOUBLE_EQ(r.Modified->GetItem(0)->GetCuePosition(ptCueIn), 0);
  EXPECT_DOUBLE_EQ(r.Modified->GetItem(0)->GetCuePosition(ptFadeOut), 100);
  EXPECT_DOUBLE_EQ(r.Modified->GetItem(1)->GetCuePosition(ptCueIn), 3);
  ASSERT_EQ(r.Warnings.size(), 1);
  // The warning must let a user find the place, so it names the line, counted from 1, and quotes
  // the faulty part.
  EXPECT_TRUE(r.Warnings[0].contains("Line 1")) << r.Warnings[0].toStdString();
  EXPECT_TRUE(r.Warnings[0].contains("c=99999999999")) << r.Warnings[0].toStdString();
}

TEST_P(LibraryImport, AttributesAreStoredUnderEnglishNamesWhateverTheLanguage) {
  Ref<IPlaylistItem> a = Stored(idA);
  // Saved while no German catalogue is in force, the item has its year under the translated name.
  a->GetAttributes()->SetValue(QStringLiteral("Jahr"), QStringLiteral("1960"));
  c->SavePlaylistItemEx(a, {}, {});
  test::ScopedGermanCatalogue german({{"Year", "Jahr"}, {"Album", "Album"}});
  ASSERT_TRUE(german.Ok());
  // Makes sure that the translation is active; without it the checks below would prove nothing
  // about the language.
  ASSERT_EQ(Tr("Year"), "Jahr");
  const TImportResult r = Run(CreateObject<TSAM4DBImporter>(instance),
                              WriteFile("sam.csv", SAMLine(45, {{1, Path("a.mp3")}, {25, "1970"}}).toUtf8()));
  ASSERT_EQ(r.Modified->GetCount(), 1);
  const Ref<IStrings> attributes = r.Modified->GetItem(0)->GetAttributes();
  EXPECT_EQ(attributes->GetValue("Year"), "1970");
  // The import replaces the translated entry; the item must not end up with the year under both
  // names.
  EXPECT_EQ(attributes->IndexOfName("Jahr"), -1);
}

// --- Carmen ------------------------------------------------------------------------------------

TEST_P(LibraryImport, CarmenRowsMapOntoKnownItems) {
  // The rows below follow this order by position, so Intro is index 3 in each row.
  const QStringList audioColumns{"path", "Artiest", "Titel", "Intro", "StartPos", "Outtro", "OuttroMix",
                                 "TrackID", "Componist", "Jaartal", "Taal", "Tempo", "Genre"};
  // A complete row, a row with gaps and a row for an unknown file. The last one counts as a
  // progress step but is neither listed nor shown, hence 3 steps and 2 items.
  TMDBTable audio{audioColumns,
                  {{Path("a.mp3"), "Doe", "Song", "2000", "500", "5000", "8000", "77", "Bach", "1990",
                    "NL", "Fast", "Jazz"},
                   {Path("b.mp3"), "Roe", "Other", "", "", "0", "", "78", "", "", "", "", ""},
                   {Path("none.mp3"), "X", "Y", "1", "1", "1", "1", "1", "", "", "", "", ""}}};
  auto digital = CreateObject<TCarmenDigitalDBImporter>(instance);
  // The reader replaces the access to a real file and ignores the path. It captures audio by
  // reference, so the changes made to the table further down are seen by the next run of the same
  // importer.
  digital->SetTableReader([&](const QString&, const QString& table) {
    EXPECT_EQ(table, "audio");
    return audio;
  });
  TImportResult r = Run(digital, QStringLiteral("unused.mdb"));
  ASSERT_EQ(r.Error, "");
  ASSERT_EQ(r.Modified->GetCount(), 2);
  const Ref<IPlaylistItem> a = r.Modified->GetItem(0);
  EXPECT_EQ(a->GetArtist(), "Doe");
  EXPECT_EQ(a->GetTitle(), "Song");
  EXPECT_DOUBLE_EQ(a->GetCuePosition(ptRamp1), 2);
  EXPECT_DOUBLE_EQ(a->GetCuePosition(ptCueIn), 0.5);
  // Outtro and OuttroMix count milliseconds back from the end: 200 - 5 = 195 and 200 - 8 = 192.
  // Intro and StartPos count from the start.
  EXPECT_DOUBLE_EQ(a->GetCuePosition(ptOutro), 195);
  EXPECT_DOUBLE_EQ(a->GetCuePosition(ptFadeOut), 192);
  EXPECT_EQ(a->GetExternalID(), "77");
  for (const auto& [name, value] : std::map<QString, QString>{
           {"Composer", "Bach"}, {"Year", "1990"}, {"Language", "NL"}, {"Tempo", "Fast"}, {"Genre", "Jazz"}})
    EXPECT_EQ(a->GetAttributes()->GetValue(name), value) << name.toStdString();
  // Outtro 0 and empty values leave the positions as they were.
  const Ref<IPlaylistItem> b = r.Modified->GetItem(1);
  // Taken as a distance from the end, an Outtro of 0 would put the outro at the full 120 s of
  // b.mp3.
  EXPECT_DOUBLE_EQ(b->GetCuePosition(ptOutro), 0);
  EXPECT_DOUBLE_EQ(b->GetCuePosition(ptRamp1), 0);
  EXPECT_EQ(r.Progress->Items, QStringList({a->GetSummary(), b->GetSummary()}));
  EXPECT_EQ(r.Progress->Steps, 3);
  EXPECT_EQ(r.Progress->Started, r.Progress->Stopped);

  TMDBTable jingles{{"path", "Titel", "Omschrijving", "Intro", "Outtro", "Mix", "IDtext", "Tempo", "Categorie"},
                    {{Path("a.mp3"), "Station", "Jingle one", "1500", "", "0", "J1", "Slow", "Sweeper"},
                     {Path("b.mp3"), "Station", "Jingle two", "", "", "", "J2", "", ""}}};
  auto jingle = CreateObject<TCarmenJinglesDBImporter>(instance);
  jingle->SetTableReader([&](const QString&, const QString& table) {
    EXPECT_EQ(table, "Jingles");
    return jingles;
  });
  r = Run(jingle, QStringLiteral("unused.mdb"));
  ASSERT_EQ(r.Error, "");
  ASSERT_EQ(r.Modified->GetCount(), 2);
  const Ref<IPlaylistItem> j = r.Modified->GetItem(0);
  // In the jingle table Titel supplies the artist and Omschrijving the title, whereas Titel is the
  // title in the audio table.
  EXPECT_EQ(j->GetArtist(), "Station");
  EXPECT_EQ(j->GetTitle(), "Jingle one");
  EXPECT_DOUBLE_EQ(j->GetCuePosition(ptRamp1), 1.5);
  EXPECT_DOUBLE_EQ(j->GetCuePosition(ptFadeOut), 200);  // Mix 0: the full duration
  EXPECT_DOUBLE_EQ(j->GetCuePosition(ptOutro), 0);      // empty: skipped
  EXPECT_EQ(j->GetExternalID(), "J1");
  EXPECT_EQ(j->GetAttributes()->GetValue("Carmen Jingle Category"), "Sweeper");
  EXPECT_EQ(j->GetAttributes()->GetValue("Tempo"), "Slow");
  // The Mix of b.mp3 is empty and not 0, so no position is set, where a 0 would have given the
  // full 120 s.
  EXPECT_DOUBLE_EQ(r.Modified->GetItem(1)->GetCuePosition(ptFadeOut), 0);

  // A missing column and a value that is no number end the import with a clear text.
  audio.Columns.removeAll("Genre");
  r = Run(digital, QStringLiteral("unused.mdb"));
  EXPECT_EQ(r.Error, "The table \"audio\" has no column \"Genre\".");
  // Genre was the last column and its values were left in the rows, so appending the name restores
  // the table.
  audio.Columns << "Genre";
  // Index 1 is the second row and index 3 is Intro; the message counts records from 1 and so
  // speaks of record 2.
  audio.Rows[1][3] = "abc";
  r = Run(digital, QStringLiteral("unused.mdb"));
  EXPECT_EQ(r.Error, "Record 2, column \"Intro\": \"abc\" is not a number.");
}

// The ODBC route end to end, with SQLite's ODBC driver over a file holding the Carmen tables.
TEST_P(LibraryImport, CarmenTablesAreReadThroughODBC) {
  const QString standIn = root.path() + QStringLiteral("/carmen.db");
  {
    // The block ends the life of the connection and the statement before the importer opens the
    // same file.
    const Ref<ISQLConnection> db =
        CreateSQLConnection(QStringLiteral("DriverID=SQLite;Database=\"%1\"").arg(standIn));
    db->PrepareStatement(QStringLiteral(
        "CREATE TABLE audio (path TEXT, Artiest TEXT, Titel TEXT, Intro INTEGER, StartPos INTEGER, "
        "Outtro INTEGER, OuttroMix INTEGER, TrackID INTEGER, Componist TEXT, Jaartal TEXT, Taal TEXT, "
        "Tempo TEXT, Genre TEXT)"))->ExecuteUpdatePrepared();
    // The path is the one bound parameter, numbered from 1. The NULLs stand where the table above
    // had empty texts, and TrackID is a real integer that must arrive as the text 42.
    const Ref<ISQLPreparedStatement> insert = db->PrepareStatement(QStringLiteral(
        "INSERT INTO audio VALUES (?, 'Doe', 'Song', 2000, NULL, 5000, 8000, 42, NULL, '1990', NULL, NULL, 'Jazz')"));
    insert->SetString(1, Path("a.mp3"));
    insert->ExecuteUpdatePrepared();
  }
  // No table reader is set here, so the importer fetches the table itself.
  TImportResult r = Run(CreateObject<TCarmenDigitalDBImporter>(instance), standIn);
  ASSERT_EQ(r.Error, "");
  ASSERT_EQ(r.Modified->GetCount(), 1);
  const Ref<IPlaylistItem> a = r.Modified->GetItem(0);
  EXPECT_DOUBLE_EQ(a->GetCuePosition(ptOutro), 195);
  EXPECT_DOUBLE_EQ(a->GetCuePosition(ptFadeOut), 192);
  EXPECT_EQ(a->GetExternalID(), "42");
  EXPECT_EQ(a->GetAttributes()->GetValue("Year"), "1990");
  c->SavePlaylistItemEx(a, {}, {});
  // Read back from the database, which shows that the computed outro survives the save.
  EXPECT_DOUBLE_EQ(Stored(idA)->GetCuePosition(ptOutro), 195);

  // No "Jingles" table there; a file that is no Access file goes to the MDB Tools driver.
  r = Run(CreateObject<TCarmenJinglesDBImporter>(instance), standIn);
  EXPECT_TRUE(r.Error.contains("Jingles")) << r.Error.toStdString();
  r = Run(CreateObject<TCarmenDigitalDBImporter>(instance), WriteFile("plain.mdb", "not an Access file"));
  EXPECT_TRUE(r.Error.startsWith("Cannot open " + root.path() + "/plain.mdb as an Access database"))
      << r.Error.toStdString();
  EXPECT_EQ(r.Modified->GetCount(), 0);
  r = Run(CreateObject<TCarmenDigitalDBImporter>(instance), root.path() + "/missing.mdb");
  EXPECT_TRUE(r.Error.contains("missing.mdb")) << r.Error.toStdString();
}

// --- GSelector ---------------------------------------------------------------------------------

QByteArray GSelectorXML(const QString& a, const QString& b, const char* songPrefix, const char* mediaPrefix,
                        const char* declarations) {
  // Three songs: one complete, one with a file of its own and an artist only, and one without a
  // media element. The percent marks and the prefixes S: and M: are placeholders.
  QString xml = QStringLiteral(
      "<?xml version=\"1.0\"?>\n<GSelector %D>\n"
      " <S:Song><M:Media fileName=\"%A\" ID=\"G-1\"/><S:Artist name=\"Doe\"/><S:Title name=\"Song\"/>"
      "<S:Album name=\"LP\"/><S:SongCodes><S:Vocal name=\"Female\"/><S:Genre name=\"Jazz\"/>"
      "<S:Tempo name=\"Start\" value=\"Slow\"/><S:Tempo name=\"End\" value=\"Fast\"/></S:SongCodes></S:Song>\n"
      " <S:Song><M:Media fileName=\"%B\" ID=\"G-2\"/><S:Artist name=\"Nobody\"/></S:Song>\n"
      " <S:Song><S:Artist name=\"No media\"/></S:Song>\n"
      "</GSelector>\n");
  // These are plain, case-sensitive replacements over the whole text, so paths and declarations
  // must not contain any of the placeholders, S: and M: included. An empty prefix turns S:Song
  // into Song, which then belongs to the default namespace.
  xml.replace("%D", QString::fromLatin1(declarations)).replace("%A", a).replace("%B", b);
  xml.replace("S:", QString::fromLatin1(songPrefix)).replace("M:", QString::fromLatin1(mediaPrefix));
  return xml.toUtf8();
}

TEST_P(LibraryImport, GSelectorSongsAreMatchedByNamespaceWhateverTheirPrefixes) {
  struct TCase {
    const char* SongPrefix;
    const char* MediaPrefix;
    const char* Declarations;
  };
  // With the default namespace in the last case the root element belongs to the song namespace
  // too; in the first two it has none. The import has to accept both.
  const TCase cases[] = {
      {"gs_s:", "gs_pe:", "xmlns:gs_s=\"SongSchemaGS\" xmlns:gs_pe=\"PEContentSchemaGS\""},
      {"a:", "b:", "xmlns:a=\"SongSchemaGS\" xmlns:b=\"PEContentSchemaGS\""},
      {"", "b:", "xmlns:b=\"PEContentSchemaGS\" xmlns=\"SongSchemaGS\""},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.Declarations);
    const TImportResult r =
        Run(CreateObject<TGSelectorDBImporter>(instance),
            WriteFile("gs.xml", GSelectorXML(Path("a.mp3"), Path("unknown.mp3"), k.SongPrefix, k.MediaPrefix,
                                             k.Declarations)));
    ASSERT_EQ(r.Error, "");
    ASSERT_EQ(r.Modified->GetCount(), 1);
    const Ref<IPlaylistItem> a = r.Modified->GetItem(0);
    EXPECT_EQ(a->GetArtist(), "Doe");
    EXPECT_EQ(a->GetTitle(), "Song");
    EXPECT_EQ(a->GetExternalID(), "G-1");
    // Vocal and Genre are stored under the name of their element, but the two Tempo elements under
    // their name attribute, with the value attribute as the value: Start is Slow and End is Fast.
    for (const auto& [name, value] : std::map<QString, QString>{
             {"Album", "LP"}, {"Vocal", "Female"}, {"Genre", "Jazz"}, {"Start", "Slow"}, {"End", "Fast"}})
      EXPECT_EQ(a->GetAttributes()->GetValue(name), value) << name.toStdString();
    // The song without media counts as a step but has no file name to show, so there are 3 steps
    // and 2 items.
    EXPECT_EQ(r.Progress->Steps, 3);
    EXPECT_EQ(r.Progress->Items, QStringList({Path("a.mp3"), Path("unknown.mp3")}));
  }
  // Prefixes bound to other namespaces select nothing.
  const TImportResult other = Run(
      CreateObject<TGSelectorDBImporter>(instance),
      WriteFile("gs.xml", GSelectorXML(Path("a.mp3"), Path("b.mp3"), "gs_s:", "gs_pe:",
                                       "xmlns:gs_s=\"urn:other\" xmlns:gs_pe=\"PEContentSchemaGS\"")));
  EXPECT_EQ(other.Modified->GetCount(), 0);
  EXPECT_EQ(other.Progress->Steps, 0);

  // The Song element is not closed, so the XML is not well formed; the parser's complaint has to
  // arrive as an Exception with a text.
  const TImportResult broken =
      Run(CreateObject<TGSelectorDBImporter>(instance), WriteFile("bad.xml", "<GSelector><Song></GSelector>"));
  EXPECT_NE(broken.Error, "");
  EXPECT_EQ(broken.Modified->GetCount(), 0);
}

TEST_P(LibraryImport, AGSelectorEntityBombIsNotExpanded) {
  QByteArray doctype = "<?xml version=\"1.0\"?>\n<!DOCTYPE GSelector [\n<!ENTITY e0 \"boom\">\n";
  // Each entity consists of ten references to the one before it: e1 is ten times e0, e2 ten times
  // e1, and so on up to e10.
  for (int i = 1; i <= 10; ++i)
    doctype += QStringLiteral("<!ENTITY e%1 \"%2\">\n")
                   .arg(i)
                   .arg(QString(QStringLiteral("&e%1;").arg(i - 1)).repeated(10))
                   .toUtf8();
  doctype += "]>\n<GSelector xmlns:gs_s=\"SongSchemaGS\" xmlns:gs_pe=\"PEContentSchemaGS\">"
             "<gs_s:Song><gs_pe:Media fileName=\"" + Path("a.mp3").toUtf8() +
             "\"/><gs_s:Artist name=\"&e10;\"/></gs_s:Song></GSelector>\n";
  // Ten levels of ten references each would be 10^10 copies: the reference stays as its text.
  const TImportResult r = Run(CreateObject<TGSelectorDBImporter>(instance), WriteFile("bomb.xml", doctype));
  ASSERT_EQ(r.Error, "");
  ASSERT_EQ(r.Modified->GetCount(), 1);
  EXPECT_EQ(r.Modified->GetItem(0)->GetArtist(), "&e10;");
}

// --- DRS2006 -----------------------------------------------------------------------------------

QString DRSLine(const QStringList& fields) { return fields.join(u';'); }

// Returns 15 fields, 0 to 14. The file is given relative to the storage folder, and 0:03:15 and
// 0:03:05 are read as 195 and 185 seconds.
QStringList DRSFields(const QString& file, const QString& title) {
  //       0 artist  1 title 2 duration 3 category 4 file 5 album 6 year 7   8 end 9 ramp 10 11 12 fade 13 14 comment
  return {"The Beatles", title, "0:03:15", "Gold", file, "Abbey Road", "1969", "", "F", "0:00:12", "", "",
          "0:03:05", "", "note"};
}

TEST_P(LibraryImport, DRS2006LinesUpdateKnownFilesAndAddNewOnes) {
  // The title, the year, the comment and the fade-out are not switched off, so a known item may
  // still receive them.
  for (const char* key : {"ImportArtist", "ImportAlbum", "ImportRamp"})
    config->WriteOnOff(ccMain, QStringLiteral("DRS2006Import"), QString::fromLatin1(key), false);
  // With 14 fields the line is one short. It is passed over without a warning.
  QStringList short14 = DRSFields("pop/c.mp3", "Short");
  short14.removeLast();
  const QString text = DRSLine(DRSFields("pop/new.mp3", "New Song")) + "\r\n" +
                       DRSLine(DRSFields("pop/a.mp3", "Known")) + "\r\n" + DRSLine(short14) + "\r\n" +
                       DRSLine(DRSFields("../outside.mp3", "Escape")) + "\r\n" +
                       DRSLine(DRSFields("/etc/passwd", "Absolute")) + "\r\n";
  const TImportResult r = Run(CreateObject<TDRS2006v3DBImporter>(instance), WriteFile("hr.txt", text.toUtf8()));
  ASSERT_EQ(r.Error, "");
  ASSERT_EQ(r.New->GetCount(), 1);
  const Ref<IPlaylistItem> created = r.New->GetItem(0);
  // Every field on a new item, whatever the switches.
  EXPECT_EQ(ExportedFilename(created), storageRoot + "/pop/new.mp3");
  // No ID yet: the import lists the new item but does not save it.
  EXPECT_EQ(created->GetDatabaseID(), "");
  EXPECT_EQ(created->GetArtist(), "The Beatles");
  EXPECT_EQ(created->GetTitle(), "New Song");
  EXPECT_DOUBLE_EQ(created->GetDuration(), 195);
  EXPECT_EQ(created->GetAttributes()->GetValue("DRS2006 Category"), "Gold");
  EXPECT_EQ(created->GetAttributes()->GetValue("Album"), "Abbey Road");
  EXPECT_EQ(created->GetAttributes()->GetValue("Year"), "1969");
  EXPECT_EQ(created->GetComment(), "note");
  EXPECT_EQ(created->GetEndType(), "F");
  EXPECT_DOUBLE_EQ(created->GetCuePosition(ptRamp1), 12);
  EXPECT_DOUBLE_EQ(created->GetCuePosition(ptFadeOut), 185);
  // Only the switched fields on a known one.
  ASSERT_EQ(r.Modified->GetCount(), 1);
  const Ref<IPlaylistItem> known = r.Modified->GetItem(0);
  EXPECT_EQ(known->GetArtist(), "Artist");
  EXPECT_EQ(known->GetTitle(), "Known");
  EXPECT_EQ(known->GetAttributes()->GetValue("Album"), "Old Album");
  // ImportAlbum does not cover the year, which arrives although the album stays the old one.
  EXPECT_EQ(known->GetAttributes()->GetValue("Year"), "1969");
  EXPECT_DOUBLE_EQ(known->GetCuePosition(ptRamp1), 0);
  EXPECT_DOUBLE_EQ(known->GetCuePosition(ptFadeOut), 185);
  // The line says 195 s, but a known item keeps its stored duration; a new one takes it from the
  // line.
  EXPECT_DOUBLE_EQ(known->GetDuration(), 200);
  // Lines that lead to an item show their title, rejected ones a question mark.
  EXPECT_EQ(r.Progress->Items, QStringList({"New Song", "Known", "?", "?", "?"}));
  ASSERT_EQ(r.Warnings.size(), 2);
  EXPECT_TRUE(r.Warnings[0].startsWith("Line 4:")) << r.Warnings[0].toStdString();
  EXPECT_TRUE(r.Warnings[1].startsWith("Line 5:")) << r.Warnings[1].toStdString();

  // The new item saved, a second run finds it.
  c->SavePlaylistItemEx(std::dynamic_pointer_cast<IPlaylistItem>(created->Clone()), {TDBSaveOption::soAddItem}, QStringLiteral("unsorted"));
  const TImportResult again = Run(CreateObject<TDRS2006v3DBImporter>(instance), WriteFile("hr.txt", text.toUtf8()));
  EXPECT_EQ(again.New->GetCount(), 0);
}

TEST_P(LibraryImport, DRS2006FailsBeforeTheFirstLineWithoutStorageOrDelimiter) {
  const QString file = WriteFile("hr.txt", DRSLine(DRSFields("pop/new.mp3", "New")).toUtf8());
  config->WriteString(ccMain, QStringLiteral("DRS2006Import"), QStringLiteral("Delimiter"), QString());
  TImportResult r = Run(CreateObject<TDRS2006v3DBImporter>(instance), file);
  EXPECT_EQ(r.Error, "DRS2006Import: the setting Delimiter is empty");
  // The setting is checked before the progress is started, so no indicator is left running.
  EXPECT_EQ(r.Progress->Started, 0);
  // The delimiter is put back, or the runs below would stop at the first error and never reach the
  // storage.
  config->WriteString(ccMain, QStringLiteral("DRS2006Import"), QStringLiteral("Delimiter"), QStringLiteral(";"));

  Exec(QStringLiteral("UPDATE storages SET defaultLocation=''"));
  Ref<TBaseDBConnection> noLocation = Connected();
  // Run works on the member c, so the new connection has to take its place; the former one lives
  // on in noLocation until the test ends.
  std::swap(c, noLocation);
  r = Run(CreateObject<TDRS2006v3DBImporter>(instance), file);
  EXPECT_EQ(r.Error, "Cannot determine storage.");
  // First a storage without a location, now no storage at all: both must end in the same message.
  Exec(QStringLiteral("DELETE FROM storages"));
  c = Connected();
  r = Run(CreateObject<TDRS2006v3DBImporter>(instance), file);
  EXPECT_EQ(r.Error, "Cannot determine storage.");
  EXPECT_EQ(r.New->GetCount(), 0);
}

// Takes just the first entry of the dialect list, so these tests run once and not once for each
// dialect.
INSTANTIATE_TEST_SUITE_P(SQLite, LibraryImport, ::testing::Values(kTestDialects[0]), DialectCaseName);

}  // namespace
}  // namespace velora
