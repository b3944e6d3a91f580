/*
 * Implements the playlist on top of the serializable list, where fItems and fMetadata run in
 * parallel: index i in both is one entry. Public methods take a read or update scope themselves,
 * while the helpers starting with "Do" expect the caller to hold one. File imports and the full
 * error check do their slow work outside the list's lock and then apply the result in one step.
 * Changes end in DoUpdate, which recalculates times first and derives the counts from them. The
 * hooks for inserting, loading, changing and removing entries together keep a register of entry
 * IDs, so that an entry coming in with an ID already in use gets a new one.
 */
#include "model/playlist.h"

#include <QDir>
#include <QFileInfo>

#include "application/factory.h"
#include "application/text_format.h"
#include "framework/conversions.h"
#include "framework/exception.h"
#include "framework/paths.h"
#include "framework/translate.h"
#include "framework/xml_document.h"
#include "model/simple_items.h"

namespace velora {

namespace {

// The bit an entry's record reports when the time calculation rewrote its times.
constexpr uint32_t CHANGE_ENTRY_TIMES = 0x2;

}  // namespace

TPlaylist::TPlaylist(Ref<IInstanceData> instance) : TSerializableList(std::move(instance), false) {
  // The first name has to match what the items send; the others are what listeners of this list
  // receive.
  fReceivedItemChangeMessage = QStringLiteral("PLAYLISTITEM_CHANGE");
  fForwardedItemChangeMessage = QStringLiteral("PLAYLIST_ITEMCHANGE");
  fForwardedMetadataChangeMessage = QStringLiteral("PLAYLIST_METADATACHANGE");
  fChangeMessage = QStringLiteral("PLAYLIST_CHANGE");
}

// Only title and base time are stored. Durations, end time and counts are derived, and DoUpdate
// works them out again. The quoted names are part of the file format, so renaming one would leave
// the value in existing files unread.
const TPersistentClass& TPlaylist::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TPlaylist>(
      &TSerializableList::PersistentClass(), [](TFieldTable<TPlaylist>& f) {
        f.XMLNodeName(QStringLiteral("Playlist"));
        f.String(QStringLiteral("Title"), &TPlaylist::fTitle).AsXMLAttribute();
        f.DateTime(QStringLiteral("BaseTime"), &TPlaylist::fBaseTime).AsXMLAttribute();
      });
  return cls;
}

// Takes no lock. A bad index throws std::out_of_range from at(), and -1 does too, because it
// becomes a huge size_t. The result is null when the entry lacks the interface, which is why
// callers test it.
Ref<IPlaylistItem> TPlaylist::DoGetPlaylistItem(int index) const {
  return Supports<IPlaylistItem>(fItems.at(static_cast<size_t>(index)));
}

Ref<IPlaylistItemMetadata> TPlaylist::DoGetPlaylistItemMetadata(int index) const {
  return Supports<IPlaylistItemMetadata>(fMetadata.at(static_cast<size_t>(index)));
}

Ref<IPlaylistItem> TPlaylist::GetItem(int iIndex) {
  return Supports<IPlaylistItem>(GetListItem(iIndex));
}

Ref<IPlaylistItemMetadata> TPlaylist::GetMetadata(int iIndex) {
  return Supports<IPlaylistItemMetadata>(GetListItemMetadata(iIndex));
}

// Items are compared by identity, not content, and both sides as IInterface so that the same kind
// of pointer is compared. An item standing in the list twice gives the record of its first entry.
Ref<IPlaylistItemMetadata> TPlaylist::GetMetadataOfItem(const Ref<IPlaylistItem>& iItem) {
  TReadScope read(*this);
  for (size_t i = 0; i < fItems.size(); ++i)
    if (fItems[i] == Ref<IInterface>(iItem)) return DoGetPlaylistItemMetadata(int(i));
  return nullptr;
}

// An entry without a record counts as not yet played, so it also ends the leading run in
// GetHistoryCount.
static bool IsHistory(const Ref<IPlaylistItemMetadata>& metadata) {
  if (!metadata) return false;
  const TPlaylistItemState state = metadata->GetState();
  return state == pisPlayed || state == pisSkipped;
}

// For the states played, skipped, normal, played this gives 2, while GetTotalHistoryCount gives 3.
int TPlaylist::GetHistoryCount() {
  TReadScope read(*this);
  int count = 0;
  while (count < int(fItems.size()) && IsHistory(DoGetPlaylistItemMetadata(count))) ++count;
  return count;
}

int TPlaylist::GetTotalHistoryCount() {
  TReadScope read(*this);
  int count = 0;
  for (size_t i = 0; i < fItems.size(); ++i)
    if (IsHistory(DoGetPlaylistItemMetadata(int(i)))) ++count;
  return count;
}

// Reads the whole flag set, changes one flag and writes it back, so the other flags survive. The
// caller holds the update scope, which keeps another change from falling between the read and the
// write.
void TPlaylist::SetErrorFlag(const Ref<IPlaylistItemMetadata>& metadata, bool erroneous) {
  if (!metadata) return;
  TPlaylistItemStatusFlags flags = metadata->GetStatusFlags();
  if (erroneous) flags.Include(pisfError);
  else flags.Exclude(pisfError);
  metadata->SetStatusFlags(flags);
}

// An entry without an item counts as fine and has its flag cleared.
QString TPlaylist::DoErrorCheckItem(int index) {
  Ref<IPlaylistItem> item = DoGetPlaylistItem(index);
  const QString error = item ? item->ErrorCheck() : QString();
  SetErrorFlag(DoGetPlaylistItemMetadata(index), !error.isEmpty());
  return error;
}

int TPlaylist::ErrorCheck(const Ref<IStrings>& iMessages, const Ref<IProgressIndicator>& iProgressIndicator) {
  Ref<IProgressIndicator> progress =
      iProgressIndicator ? iProgressIndicator : std::make_shared<TDummyProgressIndicator>();
  // The references keep item and record alive after the lock is released, even if the entry is
  // removed from the list during the check.
  struct TEntry {
    Ref<IPlaylistItem> item;
    Ref<IPlaylistItemMetadata> metadata;
    bool erroneous = false;
  };
  std::vector<TEntry> entries;
  {
    TReadScope read(*this);
    entries.reserve(fItems.size());
    for (size_t i = 0; i < fItems.size(); ++i) entries.push_back({DoGetPlaylistItem(int(i)), DoGetPlaylistItemMetadata(int(i))});
  }
  // An entry removed meanwhile keeps its own record; flagging that record touches nothing else.
  auto applyFlags = [&](size_t checked) {
    // One scope around the loop turns all flag changes into a single update of the list. Entries
    // found fine are written as well, which clears a flag left by an earlier check.
    TUpdateScope update(*this);
    for (size_t i = 0; i < checked; ++i) SetErrorFlag(entries[i].metadata, entries[i].erroneous);
  };
  progress->SetMax(int64_t(entries.size()));
  progress->StartProgress();
  int errors = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (progress->WasCanceled()) {
      // Entry i has not been checked yet: a cancel noticed at i = 3 sets the flags of entries 0, 1
      // and 2 and leaves the rest as they were.
      applyFlags(i);
      progress->StopProgress();
      throw EAbort();
    }
    TEntry& entry = entries[i];
    if (!entry.item) continue;
    const QString summary = entry.item->GetSummary();
    progress->SetCurrentItem(summary);
    const QString error = entry.item->ErrorCheck();
    if (!error.isEmpty()) {
      const QString line = FillS(QStringLiteral("%s: %s"), {summary, error});
      progress->AddMessage(line);
      if (iMessages) iMessages->Add(line);
      entry.erroneous = true;
      ++errors;
    }
    progress->StepIt();
  }
  applyFlags(entries.size());
  progress->StopProgress();
  return errors;
}

// A playlist file is unpacked only when iTasks asks for it; otherwise it goes through the item
// import like any other file. If reading the file throws, the list has not been changed yet.
int TPlaylist::InsertFile(int iIndex, const QString& iFilename, TFileImportTasks iTasks) {
  IFactory& factory = FactoryOf(GetInstance());
  // The file is read before the list is touched: the list's lock is taken by the insert only.
  if (iTasks.Contains(fitUnpackPlaylists) && factory.IsPlaylistFile(iFilename)) {
    Ref<IPlaylist> loaded = factory.CreatePlaylist();
    loaded->LoadFromFile(iFilename);
    // Taken before the insertion, so the returned number does not depend on what InsertList leaves
    // in the loaded list. An empty playlist gives 0.
    const int count = loaded->GetCount();
    InsertList(iIndex, loaded, true);
    return count;
  }
  Ref<IPlaylistItem> item = factory.CreatePlaylistItemFromFile(iFilename, iTasks, nullptr);
  Insert(iIndex, item);
  return 1;
}

// Lists only the folder's direct entries, hidden and system ones included; subfolders are passed
// on as paths and expanded by InsertFilesEx. With a.mp3, b.mp3 and a subfolder holding two audio
// files, the result is 4.
int TPlaylist::InsertDirectory(int iIndex, const QString& iDirectory, TFileImportTasks iTasks) {
  const QString folder = IncludeTrailingDelimiterNonEmpty(iDirectory);
  Ref<IStrings> paths = FactoryOf(GetInstance()).CreateStrings();
  const QStringList names =
      QDir(iDirectory).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
  for (const QString& name : names) paths->Add(folder + name);
  // QDir delivers the names unsorted because the order is made here. All paths share the folder
  // prefix, so sorting them sorts by name.
  paths->SetSorted(true);
  return InsertFiles(iIndex, paths, iTasks);
}

int TPlaylist::InsertFiles(int iIndex, const Ref<IStrings>& iFiles, TFileImportTasks iTasks) {
  return InsertFilesEx(iIndex, iFiles, iTasks, nullptr);
}

// Works in three stages: expand folders into a flat list of paths, import each path into a scratch
// list, then insert that list here. An exception in the first two stages leaves this list as it
// was.
int TPlaylist::InsertFilesEx(int iIndex, const Ref<IStrings>& iFiles, TFileImportTasks iTasks,
                             const Ref<IProgressIndicator>& iProgressIndicator) {
  Ref<IProgressIndicator> progress =
      iProgressIndicator ? iProgressIndicator : std::make_shared<TDummyProgressIndicator>();
  IFactory& factory = FactoryOf(GetInstance());
  Ref<IStrings> paths = factory.CreateStrings();
  // A null list of files is treated as an empty one.
  const int given = iFiles ? iFiles->GetCount() : 0;
  for (int i = 0; i < given; ++i) {
    const QString path = iFiles->GetItem(i);
    // Files named directly are taken without the audio test that filters a folder's contents. A
    // path that does not exist is no directory either, so it goes to the import as a file.
    if (!QFileInfo(path).isDir()) {
      paths->Add(path);
      continue;
    }
    Ref<IStrings> found = FindFiles(IncludeTrailingDelimiterNonEmpty(path) + QStringLiteral("*.*"), true);
    for (int k = 0; k < found->GetCount(); ++k)
      if (factory.IsAudioFile(found->GetItem(k))) paths->Add(found->GetItem(k));
  }
  // A scratch list calculates no times, so filling it file by file avoids a recalculation after
  // each one.
  Ref<IPlaylist> imported = factory.CreateTemporaryPlaylist();
  const int count = paths->GetCount();
  progress->SetMax(count);
  progress->StartProgress();
  try {
    for (int i = 0; i < count; ++i) {
      const QString path = paths->GetItem(i);
      progress->SetCurrentItem(path);
      // Appends at the current count rather than at i, because one path can add several entries:
      // after a playlist of 10 entries, the second path belongs at index 10, not 1.
      imported->InsertFile(imported->GetCount(), path, iTasks);
      progress->StepIt();
      // Tested after every file, the last one included, so a cancel during the final import still
      // keeps everything out of the list.
      if (progress->WasCanceled()) throw EAbort();
    }
  } catch (...) {
    // Stops the indicator for a cancel and for a failed import alike, then passes the exception on
    // unchanged.
    progress->StopProgress();
    throw;
  }
  progress->StopProgress();
  InsertList(iIndex, imported, true);
  // Counts paths after folder expansion, not entries: a single playlist file unpacked into 10
  // entries gives 1.
  return count;
}

// The range test and the check share one update scope, so the index cannot go out of range between
// them. Unlike in ErrorCheck, the item's own check therefore runs inside the scope.
QString TPlaylist::ErrorCheckItem(int iIndex) {
  TUpdateScope update(*this);
  if (iIndex < 0 || iIndex >= int(fItems.size()))
    throw EListError(QStringLiteral("List index out of bounds (%1)").arg(iIndex));
  return DoErrorCheckItem(iIndex);
}

Ref<IPlaylistItem> TPlaylist::GetNext(const Ref<IPlaylistItem>& iItem) {
  TReadScope read(*this);
  // Written as i + 1 < size() because size() - 1 would wrap around to a huge number for an empty
  // list. The last entry is left out, as nothing follows it.
  for (size_t i = 0; i + 1 < fItems.size(); ++i)
    if (fItems[i] == Ref<IInterface>(iItem)) return DoGetPlaylistItem(int(i + 1));
  return nullptr;
}

// -1 stands for "no time" when the entry has no record.
TDateTime TPlaylist::GetStartTime(int iIndex, TStartTimeType iType) {
  Ref<IPlaylistItemMetadata> metadata = GetMetadata(iIndex);
  return metadata ? metadata->GetStartTime(iType) : -1;
}

// Passes over the list because the ID register counts how often an ID occurs but knows no
// positions.
int TPlaylist::IndexOfUniqueID(const QString& iID) {
  TReadScope read(*this);
  for (size_t i = 0; i < fMetadata.size(); ++i)
    if (auto metadata = DoGetPlaylistItemMetadata(int(i)); metadata && metadata->GetUniqueID() == iID) return int(i);
  return -1;
}

TSetOfByte TPlaylist::GetRegions(uint8_t iDefault) {
  TReadScope read(*this);
  TSetOfByte regions;
  for (size_t i = 0; i < fItems.size(); ++i)
    if (Ref<IPlaylistItem> item = DoGetPlaylistItem(int(i))) regions |= item->GetRegions(iDefault);
  return regions;
}

void TPlaylist::Traverse(const TItemCallback& iCallback) {
  TReadScope read(*this);
  for (size_t i = 0; i < fItems.size(); ++i)
    if (Ref<IPlaylistItem> item = DoGetPlaylistItem(int(i))) item->Traverse(iCallback);
}

// The order matters: CalculateTimes writes the durations from which the underruns are counted, so
// counting first would use the previous figures.
void TPlaylist::DoUpdate() {
  TSerializableList::DoUpdate();
  CalculateTimes(GetTimeBase());
  int errors = 0;
  int underruns = 0;
  for (size_t i = 0; i < fItems.size(); ++i) {
    // Counts items of the error kind, not entries flagged pisfError, so the result of ErrorCheck
    // does not change this number.
    if (Supports<IErrorPlaylistItem>(fItems[i])) ++errors;
    if (auto metadata = DoGetPlaylistItemMetadata(int(i)); metadata && metadata->GetCalculatedDuration(cdtUnderrun) > 0)
      ++underruns;
  }
  fErrorCount = errors;
  fUnderrunCount = underruns;
}

// Suppose "A" is filed once. Checking its own entry again first removes that filing, finds no
// other "A" and keeps the ID; a second entry arriving with "A" finds a count of 1 and gets a new
// GUID.
void TPlaylist::EnsureUniqueID(const Ref<IInterface>& entry) {
  auto metadata = Supports<IPlaylistItemMetadata>(entry);
  if (!metadata) return;
  if (!fEntryIDsBuilt) BuildEntryIDs();
  // The entry's own filing does not count against it.
  UnfileEntryID(entry.get());
  QString id = metadata->GetUniqueID();
  if (id.isEmpty() || fEntryIDCounts.count(id) > 0) {
    id = CreateGUIDString();
    // The entry is unfiled at this moment, so a change report from this call is passed over by the
    // register part of MetadataChange. The filing below is the one that counts.
    metadata->SetUniqueID(id);
  }
  FileEntryID(entry.get(), id);
}

// Takes the IDs as they are and replaces none: two entries that already share "A" are filed with a
// count of 2.
void TPlaylist::BuildEntryIDs() {
  fEntryIDs.clear();
  fEntryIDCounts.clear();
  for (const Ref<IInterface>& entry : fMetadata)
    if (auto metadata = Supports<IPlaylistItemMetadata>(entry)) FileEntryID(entry.get(), metadata->GetUniqueID());
  fEntryIDsBuilt = true;
}

// Unfiling first makes this a move. Without it, emplace would keep the old ID for a known entry
// while the new ID's count still went up. Changing "A" to "B" removes the last "A" and sets "B" to
// 1.
void TPlaylist::FileEntryID(const IInterface* entry, const QString& id) {
  UnfileEntryID(entry);
  fEntryIDs.emplace(entry, id);
  ++fEntryIDCounts[id];
}

// Uses the ID as it was filed, since the record may carry a new one by now. A count that reaches 0
// is erased because EnsureUniqueID takes the mere presence of an ID as "in use". An entry never
// filed is ignored, so callers need not check.
void TPlaylist::UnfileEntryID(const IInterface* entry) {
  auto filed = fEntryIDs.find(entry);
  if (filed == fEntryIDs.end()) return;
  auto count = fEntryIDCounts.find(filed->second);
  if (count != fEntryIDCounts.end() && --count->second <= 0) fEntryIDCounts.erase(count);
  fEntryIDs.erase(filed);
}

// Keeps the register in step when a record's ID is changed from outside. A duplicate set this way
// is counted but not replaced, as new IDs are made only in EnsureUniqueID. The base is called in
// every case, so the change is still passed on.
void TPlaylist::MetadataChange(ISerializableListMetadata& sender, uint32_t details) {
  if (details & CHANGE_ENTRY_ID) {
    TReadScope read(*this);
    // Only an entry filed already: one not yet in the list is checked when it comes in.
    const IInterface* entry = &sender;
    if (fEntryIDsBuilt && fEntryIDs.count(entry) > 0)
      if (auto* metadata = InterfaceCast<IPlaylistItemMetadata>(&sender)) FileEntryID(entry, metadata->GetUniqueID());
  }
  TSerializableList::MetadataChange(sender, details);
}

void TPlaylist::AfterInsert(const Ref<IInterface>& item, const Ref<IInterface>& metadata, int index) {
  TSerializableList::AfterInsert(item, metadata, index);
  // A loaded entry reads its ID next, and ItemLoaded checks it: an ID made up here would only be
  // replaced.
  if (!fAddingLoadedItem) EnsureUniqueID(metadata);
}

void TPlaylist::AfterRemove(const Ref<IInterface>& item, const Ref<IInterface>& metadata, int index, bool clearing) {
  TSerializableList::AfterRemove(item, metadata, index, clearing);
  // Frees the ID for later entries. It also has to happen because the register's keys are plain
  // pointers that do not keep the record alive: a new record at the same address would otherwise
  // be taken for this one.
  UnfileEntryID(metadata.get());
}

// The item plays no part: every entry gets the same kind of record, tied to this list through the
// second argument.
void TPlaylist::CreateMetadata(const Ref<IInterface>&, Ref<IInterface>& metadata) {
  metadata = CreateObject<TPlaylistItemMetadata>(GetInstance(), this);
}

// Recalculating a long list would otherwise send one message per entry. With details 0x3, bit 0x2
// goes into the list's fChanged and 0x1 is passed on; with 0x2 alone nothing is passed on.
void TPlaylist::AddPendingMetadataChange(uint32_t details, bool broadcast, TObjectID id) {
  if (details & CHANGE_ENTRY_TIMES) {
    fChanged |= CHANGE_ENTRY_TIMES;
    details &= ~CHANGE_ENTRY_TIMES;
  }
  if (details) TSerializableList::AddPendingMetadataChange(details, broadcast, id);
}

void TPlaylist::ItemLoaded(const Ref<ISerializable>& item, const Ref<ISerializableListMetadata>& metadata) {
  TSerializableList::ItemLoaded(item, metadata);
  if (auto entry = Supports<IPlaylistItemMetadata>(metadata)) {
    // Only the playing state is reset; played and skipped entries keep their state, so the history
    // survives saving and loading.
    if (entry->GetState() == pisPlaying) entry->SetState(pisNormal);
    // Makes up for the check that AfterInsert leaves out for loaded entries, now that the stored
    // ID has been read.
    EnsureUniqueID(entry);
  }
}

// In the older form the node name itself is the class name, for example "MP3File", and
// TranslateClassName then maps it to a current one.
QString TPlaylist::GetClassNameFromXML(const Ref<ISXMLNode>& node) {
  const QString name = node->GetNodeName();
  return name == QLatin1String("PlaylistItem") ? node->GetAttribute(QStringLiteral("Class")) : name;
}

void TPlaylist::TranslateClassName(QString& className) {
  TSerializableList::TranslateClassName(className);
  TranslatePlaylistItemClassName(className);
}

// Adds no fields of its own; title and base time come from the parent's table.
const TPersistentClass& TTemporaryPlaylist::PersistentClass() {
  static const TPersistentClass cls =
      TPersistentClass::Declare<TTemporaryPlaylist>(&TPlaylist::PersistentClass(), [](TFieldTable<TTemporaryPlaylist>&) {});
  return cls;
}

// Calls the base list directly and so bypasses TPlaylist::DoUpdate. The empty CalculateTimes alone
// would not be enough, because the counting loop would still run after every change.
void TTemporaryPlaylist::DoUpdate() { TSerializableList::DoUpdate(); }

const TPersistentClass& TOnlyCueablePlaylist::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TOnlyCueablePlaylist>(
      &TPlaylist::PersistentClass(), [](TFieldTable<TOnlyCueablePlaylist>&) {});
  return cls;
}

// Refuses the item by throwing before the base class is called. An error item is let in without
// being cueable, while an object that is no playlist item at all is refused with an empty name in
// the message.
void TOnlyCueablePlaylist::BeforeInsert(const Ref<IInterface>& item, const Ref<IInterface>& metadata, int index) {
  auto entry = Supports<IPlaylistItem>(item);
  if (!entry || (!entry->GetCapabilities().Contains(picCueable) && !Supports<IErrorPlaylistItem>(item)))
    throw EMessage(FillS(Tr("The item '%s' has an invalid type and cannot be added to this playlist."),
                         {entry ? entry->GetSummary() : QString()}));
  TPlaylist::BeforeInsert(item, metadata, index);
}

}  // namespace velora
