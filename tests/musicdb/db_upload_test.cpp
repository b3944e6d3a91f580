// Uploading files into a storage of a local connection: where a file may land, what a second file
// of the same name does under each policy, items taken over by external ID or replace ID, and a
// refused save that leaves the storage as it was.
#include <QBuffer>
#include <QFile>

#include "model/envelope.h"
#include "model/simple_items.h"
#include "musicdb/db_connection_fixture.h"

namespace velora {
namespace {

// Uploads small byte strings through UploadFileFromStream and checks the result from three sides:
// the item handed back, the files under storageRoot, and the item as the database loads it again.
// Upload goes through connectionObject, so a test calls Connected() first, and one that sets up a
// second connection calls SetActiveSync on it before the next Upload. Failure captures the error
// text of a refused upload, after which Content and FolderEntries show what that upload left on
// disk. The tests are parameterised and run for the dialects listed at the end.
class DBUpload : public DBConnectionFixture {
 protected:
  // Uploads iContent as iName into storage 1.
  Ref<IFilePlaylistItem> Upload(const QString& iName, const QByteArray& iContent,
                                TDBOverwritePolicy iPolicy,
                                const Ref<IPlaylistItem>& iItem = nullptr,
                                const QString& iReplaceID = {},
                                const QString& iFolder = QStringLiteral("unsorted"),
                                const QString& iStorage = QStringLiteral("1")) {
    // QBuffer keeps a pointer to a writable byte array, so the const argument is copied first. The
    // copy is declared before the stream and therefore outlives it.
    QByteArray data = iContent;
    QBuffer stream(&data);
    stream.open(QIODevice::ReadOnly);
    // Without an item of its own, a test gets a file item titled iName. Its path is no more than a
    // label, as the stored bytes come from the stream.
    Ref<IPlaylistItem> item = iItem ? iItem : FileItem(QStringLiteral("/tmp/in.mp3"), iName);
    return connectionObject->UploadFileFromStream(stream, 0, Supports<IFilePlaylistItem>(item),
                                                  iStorage, iName, iFolder, iReplaceID, iPolicy,
                                                  nullptr);
  }
  // The marker text keeps a missing file apart from an empty one, so a failed comparison shows
  // which of the two it was.
  QByteArray Content(const QString& iPath) {
    QFile f(iPath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
  }
  // Hidden and system entries are listed too, so a leftover under a dot name would show.
  // Subfolders are left out, which is why tests can create some without disturbing the expected
  // list.
  QStringList FolderEntries() {
    return QDir(storageRoot).entryList(QDir::Files | QDir::Hidden | QDir::System);
  }
  // Returns the reply as compact JSON text such as ["ID"]. Comparing the whole text proves that
  // the item is in exactly one folder, not merely that the expected folder is among several.
  QString FoldersOf(const QString& iID) {
    return connectionObject
        ->ProcessRequest(QStringLiteral("GET"), QStringLiteral("/items/%1/folders").arg(iID), {},
                         nullptr, nullptr)
        ->AsJSon(false, false);
  }
};

TEST_P(DBUpload, TheTargetMustLieInsideTheStorageAfterResolvingThePath) {
  auto c = Connected();
  EXPECT_EQ(Failure([&] { Upload(QString(), "x", TDBOverwritePolicy::opRename); }),
            QStringLiteral("Filename was not specified"));
  EXPECT_EQ(Failure([&] {
              Upload(QStringLiteral("a.mp3"), "x", TDBOverwritePolicy::opRename, nullptr, {},
                     QStringLiteral("unsorted"), QStringLiteral("9"));
            }),
            QStringLiteral("Invalid storage"));

  // A link out of the storage and a sibling whose name starts like the storage's.
  QDir().mkpath(root.path() + QStringLiteral("/outside"));
  QDir().mkpath(root.path() + QStringLiteral("/storage2"));
  ASSERT_TRUE(
      QFile::link(root.path() + QStringLiteral("/outside"), storageRoot + QStringLiteral("/link")));
  // Each name leaves the storage in another way. The first and last climb out by dots, the last
  // after stepping into a folder. "link/x.mp3" has no dots and is caught only when the link is
  // resolved. "../storage2/x.mp3" would pass a plain prefix comparison that lacked the closing
  // slash.
  for (const char* name : {"../../x.mp3", "link/x.mp3", "../storage2/x.mp3", "pop/../../x.mp3"}) {
    const QString error =
        Failure([&] { Upload(QLatin1String(name), "x", TDBOverwritePolicy::opRename); });
    // Only the start and the end of the message are compared, since the resolved name between them
    // differs from case to case. The storage is named with its closing slash.
    EXPECT_TRUE(
        error.startsWith(QStringLiteral("Destination filename ")) &&
        error.endsWith(QStringLiteral(" is outside storage location ") + storageRoot + u'/'))
        << name << ": " << error.toStdString();
  }
  EXPECT_TRUE(QDir(root.path() + QStringLiteral("/outside")).isEmpty());
  EXPECT_TRUE(QDir(root.path() + QStringLiteral("/storage2")).isEmpty());

  // Dots are allowed as long as the resolved path stays inside: "sub/../a.mp3" lands as a.mp3
  // directly in the storage, although the test never creates "sub".
  Ref<IFilePlaylistItem> a =
      Upload(QStringLiteral("sub/../a.mp3"), "abc", TDBOverwritePolicy::opRename);
  EXPECT_EQ(a->GetFilename(), storageRoot + QStringLiteral("/a.mp3"));
  EXPECT_EQ(a->GetDatabase(), c->GetUniqueID());
  EXPECT_FALSE(a->GetDatabaseID().isEmpty());
  EXPECT_EQ(Content(storageRoot + QStringLiteral("/a.mp3")), QByteArray("abc"));
  // Folders missing on the way to the target are created by the upload.
  Ref<IFilePlaylistItem> deep =
      Upload(QStringLiteral("new/deep/b.mp3"), "b", TDBOverwritePolicy::opRename);
  EXPECT_EQ(Content(storageRoot + QStringLiteral("/new/deep/b.mp3")), QByteArray("b"));
  EXPECT_EQ(FolderEntries(), QStringList({QStringLiteral("a.mp3")}));  // no temporary left

  // A storage the database server resolves is no place for a local copy.
  auto remote = NewConnection(dbid);
  remote->SetUseDBUrls(true);
  // Upload has no connection parameter, so the second connection must be made active before its
  // setting can affect the call below.
  remote->SetActiveSync();
  const QString error =
      Failure([&] { Upload(QStringLiteral("c.mp3"), "x", TDBOverwritePolicy::opRename); });
  EXPECT_TRUE(error.startsWith(QStringLiteral("Invalid location for storage 1: dbserver:")))
      << error.toStdString();
}

TEST_P(DBUpload, ASecondFileOfTheSameNameIsRenamedSkippedOrReplacesTheFirst) {
  auto c = Connected();
  Ref<IPlaylistItem> first = FileItem(QStringLiteral("/tmp/in.mp3"), QStringLiteral("First"));
  // The cue, the envelope point and the duration are set so that the replacing upload further down
  // has old values to overwrite or drop.
  first->SetCuePosition(TCuePositionType::ptCueIn, 1.0);
  first->GetVolumeEnvelope()->AddPoint(2.0, 0.5, {});
  first->SetDuration(180);
  // The first upload goes into this folder, while the replacing one passes the default "unsorted".
  // The last check can thus tell whether replacing moves the item.
  const QString folder = c->CreateFolder(QStringLiteral("Pop"), {});
  Ref<IFilePlaylistItem> a =
      Upload(QStringLiteral("a.mp3"), "one", TDBOverwritePolicy::opRename, first, {}, folder);
  const QString id = a->GetDatabaseID();

  // The number goes before the extension, and the second file becomes an item of its own with a
  // new ID.
  Ref<IFilePlaylistItem> renamed =
      Upload(QStringLiteral("a.mp3"), "two", TDBOverwritePolicy::opRename);
  EXPECT_EQ(renamed->GetFilename(), storageRoot + QStringLiteral("/a (1).mp3"));
  EXPECT_NE(renamed->GetDatabaseID(), id);
  EXPECT_EQ(Content(storageRoot + QStringLiteral("/a.mp3")), QByteArray("one"));
  EXPECT_EQ(Content(storageRoot + QStringLiteral("/a (1).mp3")), QByteArray("two"));

  // Skipping raises an error that names the existing item's path and ID. It does not quietly hand
  // back the first item.
  EXPECT_EQ(Failure([&] { Upload(QStringLiteral("a.mp3"), "three", TDBOverwritePolicy::opSkip); }),
            QStringLiteral("File already exists in database: %1 (ID %2)")
                .arg(storageRoot + QStringLiteral("/a.mp3"), id));
  EXPECT_EQ(Content(storageRoot + QStringLiteral("/a.mp3")), QByteArray("one"));

  Ref<IPlaylistItem> second = FileItem(QStringLiteral("/tmp/in.mp3"), QStringLiteral("Second"));
  second->SetCuePosition(TCuePositionType::ptCueIn, 3.0);
  second->SetCuePosition(TCuePositionType::ptAnchor, 4.0);
  second->SetDuration(200);
  // Replacing keeps the ID and the title but takes the file's bytes and the timing from the
  // upload: cue-in goes from 1.0 to 3.0, the anchor is added, and the duration goes from 180 to
  // 200.
  Ref<IFilePlaylistItem> replaced =
      Upload(QStringLiteral("a.mp3"), "four", TDBOverwritePolicy::opReplace, second);
  EXPECT_EQ(replaced->GetDatabaseID(), id);
  EXPECT_EQ(Content(storageRoot + QStringLiteral("/a.mp3")), QByteArray("four"));
  // The item is loaded by its ID, so the checks see what was stored and not just what the upload
  // returned.
  Ref<IPlaylistItem> loaded = c->CreatePlaylistItem(id);
  EXPECT_EQ(loaded->GetTitle(), QStringLiteral("First"));  // the database's item, not the upload's
  EXPECT_EQ(loaded->GetCuePosition(TCuePositionType::ptCueIn), 3.0);
  EXPECT_EQ(loaded->GetCuePosition(TCuePositionType::ptAnchor), 4.0);
  EXPECT_EQ(loaded->GetDuration(), 200);
  // The second item has no envelope points. A count of 0 shows that the first item's point was
  // dropped, as it belonged to the old audio.
  EXPECT_EQ(loaded->GetVolumeEnvelope()->GetCount(), 0);
  EXPECT_EQ(FoldersOf(id), QStringLiteral("[\"%1\"]").arg(folder));
}

TEST_P(DBUpload, AnErrorItemOfTheSameExternalIDOrReplaceIDIsTakenOver) {
  auto c = Connected();
  Ref<IPlaylistItem> known = FileItem(QStringLiteral("/tmp/in.mp3"), QStringLiteral("Known"));
  known->SetExternalID(QStringLiteral("EXT-1"));
  const QString knownID =
      Upload(QStringLiteral("k.mp3"), "k", TDBOverwritePolicy::opRename, known)->GetDatabaseID();
  // The name k2.mp3 is free, so the refusal can only come from the external ID, which already
  // belongs to a file item.
  EXPECT_EQ(
      Failure([&] { Upload(QStringLiteral("k2.mp3"), "k", TDBOverwritePolicy::opRename, known); }),
      QStringLiteral("Item with External ID already exists in database: EXT-1 (ID %1)")
          .arg(knownID));
  EXPECT_FALSE(QFile::exists(storageRoot + QStringLiteral("/k2.mp3")));

  const QString oldFolder = c->CreateFolder(QStringLiteral("Old"), {});
  const QString newFolder = c->CreateFolder(QStringLiteral("New"), {});
  // An error item with the same external ID is treated differently from the file item above: the
  // upload fills it and keeps its ID.
  Ref<IPlaylistItem> error =
      TErrorPlaylistItem::CreateWithMessage(instance, QStringLiteral("gone"));
  error->SetExternalID(QStringLiteral("EXT-2"));
  const QString errorID =
      c->SavePlaylistItemEx(error, {TDBSaveOption::soAddItem}, oldFolder)->GetDatabaseID();
  Ref<IPlaylistItem> incoming = FileItem(QStringLiteral("/tmp/in.mp3"), QStringLiteral("Back"));
  incoming->SetExternalID(QStringLiteral("EXT-2"));
  Ref<IFilePlaylistItem> back = Upload(QStringLiteral("back.mp3"), "b",
                                       TDBOverwritePolicy::opRename, incoming, {}, newFolder);
  EXPECT_EQ(back->GetDatabaseID(), errorID);
  // Taking over an error item moves it to the folder of the upload, unlike the replace policy,
  // which left the folder alone.
  EXPECT_EQ(FoldersOf(errorID), QStringLiteral("[\"%1\"]").arg(newFolder));
  EXPECT_EQ(Supports<IFilePlaylistItem>(c->CreatePlaylistItem(errorID))->GetFilename(),
            storageRoot + QStringLiteral("/back.mp3"));

  // Replace ID: a placeholder or a file item, only with renaming; an existing file keeps its
  // name. A file item plays the new file and its old file stays in the storage.
  Ref<IPlaylistItem> pause = CreateObject<TBreakPlaylistItem>(instance);
  const QString breakID = c->SavePlaylistItemEx(pause, {TDBSaveOption::soAddItem}, {})->GetDatabaseID();
  EXPECT_EQ(Failure([&] {
              Upload(QStringLiteral("x.mp3"), "x", TDBOverwritePolicy::opRename, nullptr, breakID);
            }),
            QStringLiteral("In \"replace ID\" mode, target must by a Dummy or Error item."));
  EXPECT_FALSE(QFile::exists(storageRoot + QStringLiteral("/x.mp3")));
  // k.mp3 is taken, so the new file becomes "k (1).mp3" and the item is pointed at it under its
  // old ID.
  Ref<IFilePlaylistItem> edited =
      Upload(QStringLiteral("k.mp3"), "edited", TDBOverwritePolicy::opRename, nullptr, knownID);
  EXPECT_EQ(edited->GetDatabaseID(), knownID);
  EXPECT_EQ(Supports<IFilePlaylistItem>(c->CreatePlaylistItem(knownID))->GetFilename(),
            storageRoot + QStringLiteral("/k (1).mp3"));
  EXPECT_EQ(Content(storageRoot + QStringLiteral("/k (1).mp3")), QByteArray("edited"));
  EXPECT_EQ(Content(storageRoot + QStringLiteral("/k.mp3")), QByteArray("k"));
  Ref<IPlaylistItem> dummy = instance->GetFactory()->CreateDummyPlaylistItem();
  const QString dummyID =
      c->SavePlaylistItemEx(dummy, {TDBSaveOption::soAddItem}, {})->GetDatabaseID();
  // A dummy is a valid target, so this refusal is due to the policy alone.
  EXPECT_EQ(Failure([&] {
              Upload(QStringLiteral("x.mp3"), "x", TDBOverwritePolicy::opSkip, nullptr, dummyID);
            }),
            QStringLiteral("In \"replace ID\" mode, only the \"rename\" policy is currently "
                           "supported."));
  // "k.mp3" and "k (1).mp3" both exist by now, so the numbering goes on to 2.
  Ref<IFilePlaylistItem> filled =
      Upload(QStringLiteral("k.mp3"), "new", TDBOverwritePolicy::opRename, nullptr, dummyID);
  EXPECT_EQ(filled->GetDatabaseID(), dummyID);
  EXPECT_EQ(filled->GetFilename(), storageRoot + QStringLiteral("/k (2).mp3"));
  EXPECT_EQ(Content(storageRoot + QStringLiteral("/k.mp3")), QByteArray("k"));
}

TEST_P(DBUpload, ARefusedSaveLeavesTheStorageAsItWas) {
  auto c = Connected();
  const QString id =
      Upload(QStringLiteral("a.mp3"), "one", TDBOverwritePolicy::opRename)->GetDatabaseID();
  // The ordinary connection must be able to save, or the refusals below would prove nothing about
  // the user level.
  ASSERT_FALSE(id.isEmpty());
  // A DJ may not store items: neither a new file nor a replaced one reaches the storage.
  auto dj = NewConnection(dbid);
  dj->SetLimitUserLevel(TDBUserLevel::ulDJ);
  dj->SetActiveSync();
  EXPECT_TRUE(Failure([&] {
                Upload(QStringLiteral("b.mp3"), "two", TDBOverwritePolicy::opRename);
              }).startsWith(QStringLiteral("403 ")));
  // Replacing is the harder case, because the old bytes must still be there after the save has
  // been refused.
  EXPECT_TRUE(Failure([&] {
                Upload(QStringLiteral("a.mp3"), "three", TDBOverwritePolicy::opReplace);
              }).startsWith(QStringLiteral("403 ")));
  EXPECT_EQ(Content(storageRoot + QStringLiteral("/a.mp3")), QByteArray("one"));
  EXPECT_EQ(FolderEntries(), QStringList({QStringLiteral("a.mp3")}));
}

// Without this line the TEST_P bodies above would not run at all; it creates one run of each per
// dialect.
INSTANTIATE_TEST_SUITE_P(Dialects, DBUpload, ::testing::ValuesIn(kTestDialects), DialectCaseName);

}  // namespace
}  // namespace velora
