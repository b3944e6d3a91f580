// The database import and export filters against a real music database: the export and import
// loops, the CSV library files, the exports for other schedulers and the Raduga lists.
#include <gtest/gtest.h>

#include <QLocale>
#include <QSet>
#include <thread>

#include "exchange/base_playlist_storage.h"
#include "exchange/db_filters.h"
#include "musicdb/db_connection_fixture.h"
#include "musicdb/db_templates.h"
#include "framework/progress_indicator.h"
#include "model/simple_items.h"
#include "common/test_paths.h"

namespace velora {
namespace {

// Records what a filter tells its progress window; cancels at the step given.
class TRecordingProgress : public TDummyProgressIndicator {
 public:
  // Steps are counted before they are compared, so the first comparison is with 1 and the default
  // 0 cancels nothing.
  explicit TRecordingProgress(int iCancelAtStep = 0) : fCancelAt(iCancelAtStep) {}
  // Starts and stops are counted instead of kept as a flag, so a test can see that each start was
  // matched by a stop, also after an error.
  void StartProgress() override { ++Started; }
  void StopProgress() override { ++Stopped; }
  void SetTitle(const QString& value) override { Events << QStringLiteral("title:") + value; }
  void AddMessage(const QString& value) override { Events << QStringLiteral("message:") + value; }
  void SetCurrentItem(const QString& value) override { Items << value; }
  void StepIt() override {
    // Only asks for the cancellation; the filter has to notice it and end its loop. With 3, the
    // request comes during the third step.
    if (++Steps == fCancelAt) Cancel();
  }
  // Titles and messages share one list, so their order relative to each other can be checked. The
  // current items are kept apart from them.
  QStringList Events, Items;
  int Started = 0, Stopped = 0, Steps = 0;

 private:
  int fCancelAt;
};

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  // The marker text tells a missing file from an empty one, which some exporters do write.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  // ASSERT leaves only this helper, not the calling test, which goes on with whatever file is
  // there.
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// Exposes one filter's line of one item.
template <class T>
class TProbe : public T {
 public:
  using T::T;
  QString Line(const Ref<IDBConnection>& iDatabase, const Ref<IPlaylistItem>& iItem) {
    // The "this->" is needed: T is a template parameter, so the compiler does not look into the
    // base class for a bare name.
    return this->FormatItem(iDatabase, iItem);
  }
  QStringList Header() {
    QStringList lines;
    this->WriteHeader(0, lines);
    return lines;
  }
};

// Raises from FormatItem at the third item.
class TFailingExporter : public TLineBasedDBExporter {
 public:
  using TLineBasedDBExporter::TLineBasedDBExporter;

 protected:
  QString FormatItem(const Ref<IDBConnection>&, const Ref<IPlaylistItem>& iItem) override {
    // Two items have been formatted by then, so the test sees an export that fails halfway. The
    // counter is not reset, so an object serves one export.
    if (++fCount == 3) throw EMessage(QStringLiteral("bad item"));
    return iItem->GetTitle();
  }

 private:
  int fCount = 0;
};

// Records its lines and raises at the line "boom".
class TRecordingImporter : public TLineBasedDBImporter {
 public:
  using TLineBasedDBImporter::TLineBasedDBImporter;
  QStringList Lines;

 protected:
  void ImportLine(const Ref<IDBConnection>&, const QString& iLine, const Ref<IPlaylist>&,
                  const Ref<IPlaylist>&, QString& ioTitle) override {
    // Thrown before the line is recorded, so Lines holds only those that went through.
    if (iLine == QStringLiteral("boom")) throw EMessage(QStringLiteral("line failed"));
    Lines << iLine;
    // Only lines starting with "T" set the title. After others the caller's title stays, which
    // makes visible whether the loop hands it on from line to line.
    if (iLine.startsWith(u'T')) ioTitle = iLine;
  }
};

QStringList Titles(const Ref<IPlaylist>& list) {
  QStringList titles;
  for (int i = 0; i < list->GetCount(); ++i) titles << list->GetItem(i)->GetTitle();
  return titles;
}

class DBStorage : public DBConnectionFixture {
 protected:
  void SetUp() override {
    DBConnectionFixture::SetUp();
    // An ASSERT or a skip in the base class returns only from its own SetUp. Without this check
    // the code below would go on with a fixture that is not set up.
    if (HasFatalFailure() || IsSkipped()) return;
    c = Connected();
    out = root.path() + QStringLiteral("/out.txt");
  }

  QString Save(const Ref<IPlaylistItem>& item) {
    return c->SavePlaylistItemEx(item, {TDBSaveOption::soAddItem}, QStringLiteral("unsorted"))
        ->GetDatabaseID();
  }
  QString Path(const char* name) { return storageRoot + QStringLiteral("/pop/") + QLatin1String(name); }

  // The five items of the library: a title with a comma, an attribute "Mood", every cue point
  // set, a placeholder and an item of 3 min 25.5 s.
  void Seed() {
    // "Genre" becomes a standard attribute and "Mood" does not, so the CSV export meets "Mood"
    // only when it reaches the item that has it.
    c->GetStandardAttributes()->AddAttribute(QStringLiteral("Genre"), akSingleLine, {});
    Ref<IPlaylistItem> comma = FileItem(Path("a.mp3"), QStringLiteral("Hello, World"));
    comma->SetDuration(180);
    comma->SetExternalID(QStringLiteral("EXT-9"));
    ids << Save(comma);
    // The quotes in the title must be doubled in a CSV field.
    Ref<IPlaylistItem> mood = FileItem(Path("b.mp3"), QStringLiteral("Some \"Song\""));
    mood->SetDuration(120);
    mood->GetAttributes()->SetValue(QStringLiteral("Mood"), QStringLiteral("Calm"));
    mood->GetAttributes()->SetValue(QStringLiteral("Genre"), QStringLiteral("Pop"));
    ids << Save(mood);
    Ref<IPlaylistItem> cued = FileItem(Path("c.mp3"), QStringLiteral("Cued"));
    cued->SetDuration(200);
    // Goes through the cue types by number, from 0 to ptAnchor, and gives each its own value: type
    // 0 gets 10.25, type 1 gets 11.25. A mixed-up column would show as a wrong number.
    for (int type = 0; type <= int(ptAnchor); ++type)
      cued->SetCuePosition(TCuePositionType(type), 10 + type + 0.25);
    ids << Save(cued);
    Ref<IPlaylistItem> dummy = instance->GetFactory()->CreateDummyPlaylistItem();
    dummy->SetTitle(QStringLiteral("Placeholder"));
    dummy->SetArtist(QStringLiteral("Nobody"));
    ids << Save(dummy);
    ids << Save(FileItem(Path("d.mp3"), QStringLiteral("Long")));
    Ref<IPlaylistItem> longItem = c->CreatePlaylistItem(ids.last());
    // Set on the stored item and saved again without soAddItem, so this is an update and adds no
    // sixth item.
    longItem->SetDuration(205.5);
    c->SavePlaylistItemEx(longItem, {}, {});
  }

  Ref<IStrings> IDs(const QStringList& list) {
    Ref<IStrings> strings = TStringsAdapter::Create();
    for (const QString& id : list) strings->Add(id);
    return strings;
  }

  // Imports the text as a CSV file; answers the two lists.
  std::pair<Ref<IPlaylist>, Ref<IPlaylist>> ImportCSV(const QByteArray& text,
                                                       const Ref<IProgressIndicator>& progress = nullptr) {
    const QString file = root.path() + QStringLiteral("/in.csv");
    WriteAll(file, text);
    auto modified = instance->GetFactory()->CreatePlaylist();
    auto added = instance->GetFactory()->CreatePlaylist();
    // Fills the two lists only: "modified" with library items that the file changes, "added" with
    // items it does not find. Nothing is saved to the database.
    CreateObject<TCSVDBImporter>(instance)->ImportFile(c, file, modified, added, progress);
    return {modified, added};
  }

  Ref<TBaseDBConnection> c;
  // The database IDs in the order Seed saves the items: 0 comma title, 1 "Mood", 2 cue points, 3
  // placeholder, 4 the long one.
  QStringList ids;
  QString out;
};

TEST_P(DBStorage, ExportLoopReportsKeepsTheOrderAndEndsEveryLineWithCRLF) {
  Seed();
  auto progress = std::make_shared<TRecordingProgress>();
  auto album = CreateObject<TRadugaAlbumDBExporter>(instance);
  // The order is unlike that of the library and the middle ID does not exist. The export follows
  // the order asked for and leaves the unknown ID out without an error.
  album->ExportIDs(c, IDs({ids[4], QStringLiteral("99999"), ids[0]}), out, progress);
  EXPECT_EQ(ReadAll(out), (Path("d.mp3") + QStringLiteral("\r\n") + Path("a.mp3") +
                           QStringLiteral("\r\n")).toUtf8());
  EXPECT_EQ(progress->Events,
            QStringList({"title:Exporting...", "message:Fetching list...",
                         "message:Processing items...", "title:Exporting..."}));
  EXPECT_EQ(progress->Items, QStringList({"Long", "Hello, World"}));
  EXPECT_EQ(progress->Started, progress->Stopped);

  // No items: only what the header, footer and post-processing add.
  struct TEmptyCase {
    Ref<TLineBasedDBExporter> Exporter;
    QByteArray Expected;
  };
  const TEmptyCase empties[] = {
      {CreateObject<TRadugaAlbumDBExporter>(instance), ""},
      {CreateObject<TPowergoldDBExporter>(instance), ""},
      {CreateObject<TRadugaRotationDBExporter>(instance),
       "[playlist]\r\nNumberOfEntries=0\r\nNextIndex=1\r\n"},
  };
  for (const TEmptyCase& e : empties) {
    // All the exports write to the same path, so each must replace the file of the one before. An
    // empty expectation still means that a file exists, since ReadAll gives "<missing>" otherwise.
    e.Exporter->ExportIDs(c, IDs({}), out, nullptr);
    EXPECT_EQ(ReadAll(out), e.Expected) << e.Exporter->GetClassInfo()->ClassName().toStdString();
  }
  CreateObject<TMusicGenDBExporter>(instance)->ExportIDs(c, IDs({}), out, nullptr);
  // One line end means the header line alone.
  EXPECT_EQ(ReadAll(out).count("\r\n"), 1);
  CreateObject<TCSVDBExporter>(instance)->ExportIDs(c, IDs({}), out, nullptr);
  // The file starts with the UTF-8 byte order mark, directly followed by the first column name.
  EXPECT_TRUE(ReadAll(out).startsWith("\xEF\xBB\xBFID,ExternalID,"));
  EXPECT_EQ(ReadAll(out).count("\r\n"), 1);
}

TEST_P(DBStorage, CanceledOrFailedExportsWriteNoFile) {
  Seed();
  // The old content shows that a canceled export does not touch a file that is already there.
  WriteAll(out, "old\r\ncontent");
  auto canceled = std::make_shared<TRecordingProgress>(3);
  CreateObject<TCSVDBExporter>(instance)->ExportAll(c, out, canceled);
  EXPECT_EQ(ReadAll(out), QByteArray("old\r\ncontent"));
  // The library has five items, so a count of three shows that the loop ended at the cancellation.
  EXPECT_EQ(canceled->Steps, 3);
  EXPECT_EQ(canceled->Started, canceled->Stopped);

  // The old file has to go first, or the check for a missing file below would find it.
  QFile::remove(out);
  auto failing = std::make_shared<TRecordingProgress>();
  // The error reaches the caller with its text unchanged, and the progress window is still closed.
  EXPECT_EQ(Failure([&] { CreateObject<TFailingExporter>(instance)->ExportAll(c, out, failing); }),
            QStringLiteral("bad item"));
  EXPECT_EQ(failing->Started, failing->Stopped);
  EXPECT_FALSE(QFile::exists(out));

  // The Raduga lists take files only: the placeholder ends the export.
  for (const Ref<TLineBasedDBExporter>& exporter :
       {Ref<TLineBasedDBExporter>(CreateObject<TRadugaAlbumDBExporter>(instance)),
        Ref<TLineBasedDBExporter>(CreateObject<TRadugaRotationDBExporter>(instance))}) {
    // The first item is a file and could be written; the second fails, and the lines gathered so
    // far are dropped with it.
    EXPECT_EQ(Failure([&] { exporter->ExportIDs(c, IDs({ids[0], ids[3]}), out, nullptr); }),
              QStringLiteral("Error: Cannot export the item \"Placeholder\" - only files are supported."));
    EXPECT_FALSE(QFile::exists(out));
  }
}

TEST_P(DBStorage, ImportLoopReadsEveryEncodingAndLineEndAndHandsTheTitleOn) {
  struct TCase {
    const char* Name;
    QByteArray Bytes;
  };
  const QString text = QStringLiteral("Título\nx\nTwo");
  // The byte order mark FF FE announces little-endian text. The string's own code units are copied
  // as they lie in memory, two bytes each, so this fits a little-endian machine.
  const QByteArray utf16 = QByteArray("\xFF\xFE") +
                           QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
  // A lone ED byte followed by "t" is not valid UTF-8, so the third text can only be read through
  // the fallback to Windows-1252. The second one ends with a line break, which must not count as a
  // fourth line.
  const TCase cases[] = {
      {"UTF-8 with BOM, CR LF", "\xEF\xBB\xBFT\xC3\xADtulo\r\nx\r\nTwo"},
      {"UTF-8 without BOM, LF", "T\xC3\xADtulo\nx\nTwo\n"},
      {"Windows-1252, CR", "T\xEDtulo\rx\rTwo"},
      {"UTF-16 with BOM", utf16},
  };
  const QString file = root.path() + QStringLiteral("/lines.txt");
  for (const TCase& k : cases) {
    WriteAll(file, k.Bytes);
    auto importer = CreateObject<TRecordingImporter>(instance);
    auto progress = std::make_shared<TRecordingProgress>();
    // The null lists are fine here, because the recording importer uses neither of them.
    importer->ImportFile(c, file, nullptr, nullptr, progress);
    EXPECT_EQ(importer->Lines, QStringList({"Título", "x", "Two"})) << k.Name;
    // The title is shown after its line was imported. "x" sets none, so the one from the line
    // before stands a second time.
    EXPECT_EQ(progress->Items, QStringList({"Título", "Título", "Two"})) << k.Name;
    EXPECT_EQ(progress->Steps, 3) << k.Name;
  }
  WriteAll(file, "Tone\nboom\nTwo\n");
  auto progress = std::make_shared<TRecordingProgress>();
  auto importer = CreateObject<TRecordingImporter>(instance);
  EXPECT_EQ(Failure([&] { importer->ImportFile(c, file, nullptr, nullptr, progress); }),
            QStringLiteral("line failed"));
  // The run ends at the failing line: "Two" is not read any more, and the window is closed once
  // all the same.
  EXPECT_EQ(importer->Lines, QStringList({"Tone"}));
  EXPECT_EQ(progress->Started, 1);
  EXPECT_EQ(progress->Stopped, 1);
}

TEST_P(DBStorage, CSVExportWritesTheFixtureFileWhateverTheLocale) {
  Seed();
  // A default-constructed QLocale is the current default, kept here to be put back.
  const QLocale saved;
  // German writes a decimal comma, which in a comma-separated file would break a number into two
  // fields.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  CreateObject<TCSVDBExporter>(instance)->ExportAll(c, out, nullptr);
  // The default locale holds for the whole process, so it is restored before anything else runs.
  QLocale::setDefault(saved);
  QFile fixture(QString::fromUtf8(test::paths::kSourceDir) + QStringLiteral("/../tests/musicdb/fixtures/library-export.csv"));
  ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
  QByteArray expected = fixture.readAll();
  // The fixture is kept with plain line feeds and with marks for what differs from run to run.
  // Line ends become CR LF, {root} the storage folder, and {id0} to {id4} the IDs the database
  // gave out.
  expected.replace("\n", "\r\n").replace("{root}", storageRoot.toUtf8());
  for (int i = 0; i < ids.size(); ++i)
    expected.replace(QStringLiteral("{id%1}").arg(i).toUtf8(), ids[i].toUtf8());
  // The byte order mark is not in the fixture and is put in front here.
  EXPECT_EQ(QString::fromUtf8(ReadAll(out)), QString::fromUtf8("\xEF\xBB\xBF" + expected));
}

TEST_P(DBStorage, CSVImportCases) {
  Seed();
  struct TCase {
    const char* Name;
    QString Text;
    // The titles of the modified and the new items.
    QStringList Modified, New;
    // Optional: a case without further checks leaves it null.
    std::function<void(const Ref<IPlaylist>& modified, const Ref<IPlaylist>& added)> Check;
  };
  const QString id0 = ids[0], id3 = ids[3];
  const TCase cases[] = {
      {"a minus keeps the title", "ID,Title\n" + id0 + ",-\n", {}, {}, nullptr},
      {"an unknown file is a new file item", "Filename,Title,Genre\n" + Path("new.mp3") + ",New,Rock\n",
       {}, {"New"},
       [&](const Ref<IPlaylist>&, const Ref<IPlaylist>& added) {
         auto file = Supports<IFilePlaylistItem>(added->GetItem(0));
         ASSERT_TRUE(file);
         EXPECT_EQ(file->GetFilename(), Path("new.mp3"));
         EXPECT_EQ(file->GetAttributes()->GetValue(QStringLiteral("Genre")), QStringLiteral("Rock"));
         // Still without a database ID, as the import does not save it.
         EXPECT_TRUE(file->GetDatabaseID().isEmpty());
       }},
      {"fields are trimmed", "ID,Title\n" + id0 + ",  Word  \n", {"Word"}, {}, nullptr},
      {"header names are trimmed", "ID, Title, Comment\n" + id0 + ", Renamed, Note\n", {"Renamed"}, {},
       [&](const Ref<IPlaylist>& modified, const Ref<IPlaylist>&) {
         auto item = modified->GetItem(0);
         EXPECT_EQ(item->GetComment(), QStringLiteral("Note"));
         // Without trimming, " Title" and " Comment" would match no known column and end up as
         // attributes, like other unknown columns.
         EXPECT_EQ(item->GetAttributes()->GetCount(), 0);
       }},
      {"an empty line adds nothing", "ID,Title\n\n   \n", {}, {}, nullptr},
      {"a placeholder keeps cue columns and unknown ones as attributes",
       "ID,CueIn,Energy\n" + id3 + ",1.5,High\n", {"Placeholder"}, {},
       [&](const Ref<IPlaylist>& modified, const Ref<IPlaylist>&) {
         // A placeholder takes no cue points, so "CueIn" is kept as an attribute with its text
         // unchanged, just like the unknown "Energy".
         auto attributes = modified->GetItem(0)->GetAttributes();
         EXPECT_EQ(attributes->GetValue(QStringLiteral("CueIn")), QStringLiteral("1.5"));
         EXPECT_EQ(attributes->GetValue(QStringLiteral("Energy")), QStringLiteral("High"));
       }},
      {"a cueable item takes cue columns, \",\" as decimal separator",
       "ID\tCueIn\tDuration\n" + ids[2] + "\t1,5\t201\n", {"Cued"}, {},
       [&](const Ref<IPlaylist>& modified, const Ref<IPlaylist>&) {
         // The columns here are separated by tabs, which leaves the comma free as the decimal
         // sign: "1,5" is read as 1.5.
         auto item = modified->GetItem(0);
         EXPECT_DOUBLE_EQ(item->GetCuePosition(ptCueIn), 1.5);
         EXPECT_DOUBLE_EQ(item->GetDuration(), 201);
         EXPECT_EQ(item->GetAttributes()->GetCount(), 0);
       }},
      {"found by file name", "Filename,Comment\n" + Path("b.mp3") + ",By file\n", {"Some \"Song\""}, {},
       [&](const Ref<IPlaylist>& modified, const Ref<IPlaylist>&) {
         EXPECT_EQ(modified->GetItem(0)->GetDatabaseID(), ids[1]);
       }},
      {"found by external ID", "ExternalID,Comment\nEXT-9,By external\n", {"Hello, World"}, {},
       [&](const Ref<IPlaylist>& modified, const Ref<IPlaylist>&) {
         EXPECT_EQ(modified->GetItem(0)->GetDatabaseID(), ids[0]);
       }},
      {"found by artist and title, compared lower-cased",
       "Artist,Title,Comment\nARTIST,\"hello, WORLD\",By name\n", {"hello, WORLD"}, {},
       [&](const Ref<IPlaylist>& modified, const Ref<IPlaylist>&) {
         // The comparison ignores the letter case, yet the title in the line is a new value. The
         // item therefore counts as found and takes over the spelling "hello, WORLD".
         EXPECT_EQ(modified->GetItem(0)->GetDatabaseID(), ids[0]);
         EXPECT_EQ(modified->GetItem(0)->GetComment(), QStringLiteral("By name"));
       }},
      {"an unknown ID is not found", "ID,Title\n99999,Ghost\n", {}, {"Ghost"},
       [&](const Ref<IPlaylist>&, const Ref<IPlaylist>& added) {
         // Without a file name, a new item is not a file item.
         EXPECT_FALSE(Supports<IFilePlaylistItem>(added->GetItem(0)));
       }},
      {"SQL in a field is text", "Artist,Title\n' OR 1=1 --,\"x'); DROP TABLE items; --\"\n", {},
       {"x'); DROP TABLE items; --"}, nullptr},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.Name);
    auto [modified, added] = ImportCSV(k.Text.toUtf8());
    EXPECT_EQ(Titles(modified), k.Modified);
    EXPECT_EQ(Titles(added), k.New);
    // The checks take item 0 straight away. The comparisons above do not stop the test, so the
    // counts are checked again before a list that may be empty is used.
    if (k.Check && modified->GetCount() == k.Modified.size() && added->GetCount() == k.New.size())
      k.Check(modified, added);
  }
  // The library is as it was: nothing above saved anything.
  EXPECT_EQ(c->CreatePlaylistItem(ids[0])->GetTitle(), QStringLiteral("Hello, World"));
}

TEST_P(DBStorage, CSVExportImportsBackUnchanged) {
  Seed();
  CreateObject<TCSVDBExporter>(instance)->ExportAll(c, out, nullptr);
  // Lines written before "Mood" first appears are padded to every column.
  const QStringList lines = QString::fromUtf8(ReadAll(out)).mid(1).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
  // The header and the five items; the empty part after the last line end is skipped.
  ASSERT_EQ(lines.size(), 6);
  const QStringList header = SplitQuotedFields(lines[0], u',');
  EXPECT_EQ(header.last(), QStringLiteral("Mood"));
  QStringList titles;
  for (const QString& line : lines) {
    const QStringList fields = SplitQuotedFields(line, u',');
    // The header is among the lines too. An item saved without "Mood" must still have an empty
    // field for it.
    EXPECT_EQ(fields.size(), header.size()) << line.toStdString();
    // Field 3 is the title. Finding "Hello, World" there in one piece shows that its comma was
    // quoted.
    titles << fields.value(3);
  }
  EXPECT_TRUE(titles.contains(QStringLiteral("Hello, World")));
  auto [modified, added] = ImportCSV(ReadAll(out));
  // Each line finds its item by ID and brings the values it already has, so nothing counts as
  // changed or new.
  EXPECT_EQ(Titles(modified), QStringList());
  EXPECT_EQ(Titles(added), QStringList());
}

TEST_P(DBStorage, FiltersRunOnAWorkerThread) {
  Seed();
  auto exportProgress = std::make_shared<TRecordingProgress>();
  auto importProgress = std::make_shared<TRecordingProgress>();
  Ref<IPlaylist> modified = instance->GetFactory()->CreatePlaylist();
  Ref<IPlaylist> added = instance->GetFactory()->CreatePlaylist();
  std::string failure;
  std::thread worker([&] {
    // An exception that leaves a thread function ends the whole program, so it is caught here and
    // its text is compared after the thread has ended.
    try {
      CreateObject<TCSVDBExporter>(instance)->ExportAll(c, out, exportProgress);
      CreateObject<TCSVDBImporter>(instance)->ImportFile(c, out, modified, added, importProgress);
    } catch (const Exception& e) {
      failure = e.what();
    }
  });
  // The lists and progress objects are shared with the worker without a lock, so they are read
  // only after the join.
  worker.join();
  EXPECT_EQ(failure, "");
  EXPECT_EQ(exportProgress->Items.size(), 5);
  EXPECT_EQ(exportProgress->Started, exportProgress->Stopped);
  // One step for each line of the file, the header included: 1 + 5.
  EXPECT_EQ(importProgress->Steps, 6);
  EXPECT_EQ(modified->GetCount() + added->GetCount(), 0);
}

TEST_P(DBStorage, RadugaListsAndTheirShuffledOrder) {
  Seed();
  const QStringList files{Path("a.mp3"), Path("b.mp3"), Path("c.mp3")};
  CreateObject<TRadugaRotationDBExporter>(instance)->ExportIDs(c, IDs(ids.mid(0, 3)), out, nullptr);
  EXPECT_EQ(QString::fromUtf8(ReadAll(out)),
            QStringLiteral("[playlist]\r\nNumberOfEntries=3\r\nNextIndex=1\r\nFile1=%1\r\nFile2=%2\r\nFile3=%3\r\n")
                .arg(files[0], files[1], files[2]));

  QStringList many;
  for (int i = 0; i < 8; ++i) many << ids[i % 3];
  auto shuffled = CreateObject<TShuffledRadugaRotationDBExporter>(instance);
  // A fixed seed makes the shuffled order repeatable, so it can be compared between two exporters.
  shuffled->SetShuffleSeed(1);
  shuffled->ExportIDs(c, IDs({ids[0], ids[1], ids[2], ids[4]}), out, nullptr);
  const QStringList lines = QString::fromUtf8(ReadAll(out)).split(QStringLiteral("\r\n"));
  // Three header lines, four files and the empty part after the last line end. ASSERT, because the
  // loop below reads by index.
  ASSERT_EQ(lines.size(), 8);
  QStringList written;
  for (int i = 0; i < 4; ++i) {
    // The numbers belong to the places in the list, not to the items: File1 to File4 go up while
    // the paths behind them are shuffled.
    const QString prefix = QStringLiteral("File%1=").arg(i + 1);
    ASSERT_TRUE(lines[3 + i].startsWith(prefix)) << lines[3 + i].toStdString();
    written << lines[3 + i].mid(prefix.size());
  }
  QStringList sorted = written;
  sorted.sort();
  // Sorted again, the four paths are complete: shuffling neither lost nor doubled one.
  EXPECT_EQ(sorted, QStringList({Path("a.mp3"), Path("b.mp3"), Path("c.mp3"), Path("d.mp3")}));
  // The same seed gives the same order; the order is not the database's.
  auto again = CreateObject<TShuffledRadugaAlbumDBExporter>(instance);
  again->SetShuffleSeed(1);
  again->ExportIDs(c, IDs({ids[0], ids[1], ids[2], ids[4]}), out, nullptr);
  // The album list has no header and no numbers, so its whole file is the paths in the same order
  // as in the rotation list.
  EXPECT_EQ(QString::fromUtf8(ReadAll(out)), written.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
  // The sorted paths equal the order of the IDs handed in. This holds for the seed used; another
  // one could happen to leave four items in place.
  EXPECT_NE(written, sorted);
}

INSTANTIATE_TEST_SUITE_P(Dialects, DBStorage, ::testing::ValuesIn(kTestDialects), DialectCaseName);

// --- lines of single items, without a database file ------------------------------------------

class DBExportLines : public DBConnectionFixture {
 protected:
  void SetUp() override {
    DBConnectionFixture::SetUp();
    c = Connected();
  }
  // Builds an item with a made-up ID that is not saved anywhere, since formatting a line works on
  // the item handed in.
  Ref<IPlaylistItem> File(const QString& id, const QString& title, double duration) {
    Ref<IPlaylistItem> item = FileItem(QStringLiteral("/music/x.mp3"), title);
    item->SetDatabaseID(id);
    item->SetDuration(duration);
    return item;
  }
  Ref<TBaseDBConnection> c;
};

TEST_P(DBExportLines, CSVIDColumns) {
  struct TCase {
    QString ID;
    QString ZeroPadded;
  };
  // IDs are padded to eight digits, longer ones are not cut, and a text that is not a number
  // counts as 0.
  const TCase cases[] = {{"42", "00000042"}, {"123456789", "123456789"}, {"abc", "00000000"}};
  for (const TCase& k : cases) {
    auto padded = CreateObject<TProbe<TCSVZeroPadDBExporter>>(instance);
    auto plain = CreateObject<TProbe<TCSVDBExporter>>(instance);
    auto noIDs = CreateObject<TProbe<TCSVNoIDsDBExporter>>(instance);
    const Ref<IPlaylistItem> item = File(k.ID, QStringLiteral("T"), 1);
    EXPECT_EQ(SplitQuotedFields(padded->Line(c, item), u',')[0], k.ZeroPadded);
    EXPECT_EQ(SplitQuotedFields(plain->Line(c, item), u',')[0], k.ID);
    // The ID column stays and is only left empty, so the other columns keep their places.
    EXPECT_EQ(SplitQuotedFields(noIDs->Line(c, item), u',')[0], QString());
  }
  // A name differing only in case adds no column; its value goes into the column of that name.
  auto csv = CreateObject<TProbe<TCSVDBExporter>>(instance);
  Ref<IPlaylistItem> first = File(QStringLiteral("1"), QStringLiteral("A"), 1);
  first->GetAttributes()->SetValue(QStringLiteral("Mood"), QStringLiteral("Calm"));
  Ref<IPlaylistItem> second = File(QStringLiteral("2"), QStringLiteral("B"), 1);
  second->GetAttributes()->SetValue(QStringLiteral("MOOD"), QStringLiteral("Wild"));
  const QStringList one = SplitQuotedFields(csv->Line(c, first), u',');
  const QStringList two = SplitQuotedFields(csv->Line(c, second), u',');
  EXPECT_EQ(one.size(), two.size());
  EXPECT_EQ(two.last(), QStringLiteral("Wild"));
  // A blank, comma, quote or tab puts the field in quotes, with inner quotes doubled. An empty
  // field stays bare.
  EXPECT_EQ(CSVLine({"a b", "c,d", "e\"f", "g\th", "", "plain"}),
            QStringLiteral("\"a b\",\"c,d\",\"e\"\"f\",\"g\th\",,plain"));
}

TEST_P(DBExportLines, SchedulerLines) {
  auto powergold = CreateObject<TProbe<TPowergoldDBExporter>>(instance);
  auto musicMaster = CreateObject<TProbe<TMusicMasterDBExporter>>(instance);
  auto musicGen = CreateObject<TProbe<TMusicGenDBExporter>>(instance);

  Ref<IPlaylistItem> item = File(QStringLiteral("12"), QStringLiteral("A, B"), 205.5);
  item->SetArtist(QStringLiteral("Band"));
  item->SetExternalID(QStringLiteral("EXT-9"));
  item->SetCuePosition(ptRamp1, 12.7);
  Ref<IPlaylistItem> dummy = instance->GetFactory()->CreateDummyPlaylistItem();
  dummy->SetDatabaseID(QStringLiteral("7"));
  dummy->SetTitle(QStringLiteral("Dummy"));
  // 3900 seconds are more than an hour, for the formats that have only minutes and seconds.
  Ref<IPlaylistItem> hour = File(QStringLiteral("3"), QStringLiteral("Hour"), 3900);
  hour->SetCuePosition(ptRamp2, 65);

  // The ID has eight digits and the duration is in milliseconds: 205.5 s gives 205500. For the
  // placeholder, artist, file and duration stay empty.
  EXPECT_EQ(powergold->Line(c, item), QStringLiteral("00000012,\"A, B\",Band,/music/x.mp3,205500"));
  EXPECT_EQ(powergold->Line(c, dummy), QStringLiteral("00000007,Dummy,,,"));
  // Fractions are cut off, not rounded: 205.5 s is 03:25 and the ramp of 12.7 s is 00:12.
  EXPECT_EQ(musicMaster->Line(c, item),
            QStringLiteral("12\tBand\tA, B\t03:25\t03:25\t00:12\t\t\t/music/x.mp3"));
  // There are no hours, so the minutes run past 59: 3900 s is 65:00. The second ramp has its own
  // column, and 65 s there is 01:05.
  EXPECT_EQ(musicMaster->Line(c, hour), QStringLiteral("3\tArtist\tHour\t65:00\t65:00\t\t01:05\t\t/music/x.mp3"));
  EXPECT_EQ(musicMaster->Line(c, dummy), QStringLiteral("7\t\tDummy\t00:00\t00:00\t\t\t\t"));

  const QString header = musicGen->Header().value(0);
  EXPECT_EQ(header,
            QStringLiteral("IDENT_____ TITEL___________________________________ "
                           "INTERPRET_______________________________ KATEGORIE___________ RAMP_ IC-EOM__ ") +
                QStringLiteral("FILENAME").leftJustified(255, u'_') +
                QStringLiteral(" TT______ EOM_MS__ CHAR I-CH O-CH SP PR AUX_____________________"));
  // Fixed widths with one blank between the columns: 10 + 1 for the ID puts the title at 11, 40 +
  // 1 more puts the artist at 52, and so on. The positions checked below follow from this.
  EXPECT_EQ(header.size(), 448);
  item->SetTitle(QString(50, u'x'));
  const QString line = musicGen->Line(c, item);
  ASSERT_EQ(line.size(), 449);
  EXPECT_EQ(line.mid(0, 11), QStringLiteral("12         "));
  // The title of 50 characters is cut to the column's 40, so the columns behind it do not move.
  EXPECT_EQ(line.mid(11, 41), QString(40, u'x') + u' ');
  EXPECT_EQ(line.mid(52, 41), QStringLiteral("Band").leftJustified(41));
  // Position 114 is the ramp in milliseconds, 12.7 s as 12700.
  EXPECT_EQ(line.mid(114, 6), QStringLiteral("12700 "));
  EXPECT_EQ(line.mid(120, 9), QStringLiteral("00:03:25 "));
  EXPECT_EQ(line.mid(129, 256), QStringLiteral("/music/x.mp3").leftJustified(256));
  // The end of the item twice, as a time without the fraction and as eight digits of milliseconds,
  // which keep the half second.
  EXPECT_EQ(line.mid(385, 18), QStringLiteral("00:03:25 00205500 "));
  // Without a ramp the column is filled with blanks instead of a zero.
  EXPECT_EQ(musicGen->Line(c, dummy).mid(114, 6), QStringLiteral("      "));

  // The option belongs to the connection and changes what comes after, so it is set last. The
  // exporters made earlier follow it at once and write the external ID without padding.
  c->SetOptions(TDBOptions(c->GetOptions()).Include(dboUseExternalIDs));
  EXPECT_TRUE(powergold->Line(c, item).startsWith(QStringLiteral("EXT-9,")));
  EXPECT_TRUE(musicMaster->Line(c, item).startsWith(QStringLiteral("EXT-9\t")));
}

TEST_P(DBExportLines, LegacyCodePageFilesCountWhatTheyCannotHold) {
  Ref<IPlaylistItem> item = c->SavePlaylistItemEx(FileItem(storageRoot + QStringLiteral("/z.mp3"),
                                                           QStringLiteral("Žluť")),
                                                  {TDBSaveOption::soAddItem}, QStringLiteral("unsorted"));
  auto powergold = CreateObject<TPowergoldDBExporter>(instance);
  const QString file = root.path() + QStringLiteral("/pg.txt");
  powergold->ExportAll(c, file, nullptr);
  const QByteArray bytes = ReadAll(file);
  // Windows-1252 has "Ž" as byte 8E but no "ť", which is written as a question mark.
  EXPECT_TRUE(bytes.contains(",\x8Elu?,Artist,")) << bytes.toStdString();
  EXPECT_EQ(powergold->GetWarnings()->GetCount(), 1);
}

// Runs with the first dialect only.
INSTANTIATE_TEST_SUITE_P(SQLite, DBExportLines, ::testing::Values(kTestDialects[0]), DialectCaseName);

TEST(DBStorageRegistry, FiltersAreRegisteredInOrder) {
  QTemporaryDir root;
  // Handed over by address and static, so the list outlives the instance that is given the
  // pointer.
  static const TModuleClassList modules{&TCoreModule::ModuleClass(), &TPlaylistImportProModule::ModuleClass(),
                                        &TDBProModule::ModuleClass(), &TPlaylistFilesModule::ModuleClass(),
                                        &TMusicDBModule::ModuleClass()};
  auto instance = TInstanceData::Create(root.path(), kAllInstanceConfigParts, {}, {}, &modules);
  instance->Initialize();
  IFactory& factory = FactoryOf(instance);
  // Keeps the factory's own order instead of sorting, since the order is what the test is about.
  auto ids = [&](const char* iid) {
    QStringList list;
    for (const auto& cls : factory.GetClasses(QString::fromLatin1(iid))) list << cls->GetClassID();
    return list;
  };
  EXPECT_EQ(ids(IDBImporter::IID), QStringList({"CSV", "SAM4", "SAM4New", "CarmenDigital", "CarmenJingles",
                                                "GSelector", "DRS2006v3"}));
  // The local database's CSV filters lead, then the server database's, then the other schedulers':
  // the modules' own order, whatever order they were handed in.
  const QStringList exporters = ids(IDBExporter::IID);
  EXPECT_EQ(exporters, QStringList({"CSV", "CSVNoIDs", "CSV0Pad", "RadugaAlbum", "ShuffledRadugaAlbum",
                                    "RadugaRotation", "ShuffledRadugaRotation", "Powergold", "MusicMaster",
                                    "MusicGen"}));
  auto noIDs = Supports<IFileStorageClass>(
      factory.GetClasses(QString::fromLatin1(IDBExporter::IID))[exporters.indexOf("CSVNoIDs")]);
  ASSERT_TRUE(noIDs);
  // The filter entry has the form "caption=pattern".
  EXPECT_EQ(noIDs->GetFileFilter()->GetItem(0), QStringLiteral("CSV file (without IDs) (*.csv)=*.csv"));
  // Creates the filter through its interface and class ID, which shows that the registered class
  // can be built and not only listed.
  auto exporter = Supports<IDBExporter>(
      factory.CreateObjectByClassID(QString::fromLatin1(IDBExporter::IID), QStringLiteral("MusicGen")));
  EXPECT_TRUE(exporter);
  instance->Finalize();
}

}  // namespace
}  // namespace velora
