// The playlist: the ordered list of items a player plays, an editor edits and the importers and
// containers build. Each entry is an item together with the playlist's own record of it (its
// unique entry ID, play state, flags and calculated times, item_metadata.h). The playlist does not
// own its items: an item keeps its own lock, so the same item may stand in a cart wall or a second
// list; the playlist shares its lock with its entries' records only.
//
// Stored form: a "Playlist" element with the attributes "Title" and "BaseTime" (each only when set)
// and one "PlaylistItem" element per entry, whose "Class" attribute names the item's kind. Older
// files name the element after the kind itself; their file kinds ("MP3File" and the like) read as
// "File". A loaded entry is never playing: a list read from a file has not been started yet.
//
// Messages: "PLAYLIST_CHANGE" (bit 0x1 for a changed list), "PLAYLIST_ITEMCHANGE" (an item's
// "PLAYLISTITEM_CHANGE" forwarded with the item's object ID) and "PLAYLIST_METADATACHANGE" (an
// entry's record changed). Every change of the list recalculates the entries' times once, at the
// end of the outermost update, and adds bit 0x2 to "PLAYLIST_CHANGE" (playlist_time.h).
#pragma once

#include "application/builtin_kinds.h"
#include "framework/progress_indicator.h"
#include "framework/serializable_list.h"
#include "framework/strings.h"
#include "model/item_metadata.h"
#include "model/playlist_item.h"
#include "model/playlist_time.h"

#include <unordered_map>

namespace velora {

class IDatabase;
class IPlaylistEnumerator;

class IPlaylist : public virtual ISerializableList {
public:
  static constexpr const char* IID = "{080ABDEE-191D-4702-9A5E-C4BFE8EA815F}";

  virtual Ref<IPlaylistItem> GetItem(int iIndex) = 0;
  virtual Ref<IPlaylistItemMetadata> GetMetadata(int iIndex) = 0;
  // Null when the item is not in the list.
  virtual Ref<IPlaylistItemMetadata> GetMetadataOfItem(const Ref<IPlaylistItem>& iItem) = 0;
  // Leading entries played or skipped; counting stops at the first other entry.
  virtual int GetHistoryCount() = 0;
  virtual TTimeValue GetDuration() = 0;
  virtual TTimeValue GetEffectiveDuration() = 0;
  virtual TTimeValue GetActiveDuration() = 0;
  // File insertion through the factory's file import (file_import.h). InsertFile gives the number
  // of entries inserted: with fitUnpackPlaylists a playlist file's entries, else one item.
  virtual int InsertFile(int iIndex, const QString& iFilename, TFileImportTasks iTasks) = 0;
  // The folder's entries (files and subfolders), sorted, as InsertFiles; the number of paths.
  virtual int InsertDirectory(int iIndex, const QString& iDirectory, TFileImportTasks iTasks) = 0;
  virtual int InsertFiles(int iIndex, const Ref<IStrings>& iFiles, TFileImportTasks iTasks) = 0;
  // A folder among iFiles stands for the audio files below it. Every file is imported first, the
  // entries then inserted at iIndex all at once; a cancel from the indicator (EAbort) inserts
  // nothing. Returns the number of paths handled.
  virtual int InsertFilesEx(int iIndex, const Ref<IStrings>& iFiles, TFileImportTasks iTasks,
                            const Ref<IProgressIndicator>& iProgressIndicator) = 0;
  // The error text of that entry's item, empty when fine; sets or clears the entry's pisfError.
  virtual QString ErrorCheckItem(int iIndex) = 0;
  // Checks every item; each error gives the line "summary: text" to the indicator's messages and
  // to iMessages (both may be null). Returns the number of erroneous entries; EAbort "Aborted"
  // when the indicator is cancelled, with the entries checked so far flagged.
  virtual int ErrorCheck(const Ref<IStrings>& iMessages, const Ref<IProgressIndicator>& iProgressIndicator) = 0;
  // Recalculates from the stored base time, then drops the entries before the last one starting at
  // or before iTime; that entry's cue-in moves on by the time it would already have played.
  virtual void SkipToTime(TDateTime iTime) = 0;
  // The item after iItem; null when iItem is the last or not in the list.
  virtual Ref<IPlaylistItem> GetNext(const Ref<IPlaylistItem>& iItem) = 0;
  virtual TDateTime GetStartTime(int iIndex, TStartTimeType iType) = 0;
  virtual TDateTime GetBaseTime() = 0;
  virtual void SetBaseTime(TDateTime iValue) = 0;
  virtual TDateTime GetBacktimingBaseTime() = 0;
  virtual TDateTime GetEndTime() = 0;
  virtual int GetErrorCount() = 0;
  virtual int GetUnderrunCount() = 0;
  // First entry whose ID equals iID exactly (case-sensitive); -1 when none.
  virtual int IndexOfUniqueID(const QString& iID) = 0;
  virtual QString GetTitle() = 0;
  virtual void SetTitle(const QString& iValue) = 0;
  virtual int GetRemainingCount() = 0;
  // The union of the items' regions.
  virtual TSetOfByte GetRegions(uint8_t iDefault) = 0;
  // Floats normal entries into the gaps before fixed times and out of the way of fixed times they
  // would overrun, until nothing moves; an item with pioPreventFloat blocks floating across it.
  virtual void BalanceFixTimes() = 0;
  // Each item's Traverse in list order, under the read lock.
  virtual void Traverse(const TItemCallback& iCallback) = 0;
  // Loading and saving through the registered file formats (playlist_storage.h): the format whose
  // class identifier equals iFilter, or without one the first that takes the file's extension.
  // A failed load leaves the list unchanged.
  virtual void LoadFromFileWithFilter(const QString& iFilename, const QString& iFilter) = 0;
  virtual void LoadFromFileEx(const QString& iFilename, const QString& iFilter, const Ref<IDatabase>& iReferenceDatabase,
                              const Ref<IProgressIndicator>& iProgressIndicator) = 0;
  virtual void SaveToFileWithFilter(const QString& iFilename, const QString& iFilter) = 0;
  // The items in order, holding the read lock while the enumerator lives. (The base list's
  // GetEnumerator keeps its untyped form.)
  virtual Ref<IPlaylistEnumerator> GetPlaylistEnumerator() = 0;
};

class TPlaylist : public TSerializableList, public virtual IPlaylist {
public:
  explicit TPlaylist(Ref<IInstanceData> instance);

  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  QString GetGUID() override { return QString::fromLatin1(IPlaylist::IID); }
  QString GetItemGUID() override { return IID_IPlaylistItem; }
  QString GetClipboardFormatName() override { return QStringLiteral("Velora Playlist"); }

  Ref<IPlaylistItem> GetItem(int iIndex) override;
  Ref<IPlaylistItemMetadata> GetMetadata(int iIndex) override;
  Ref<IPlaylistItemMetadata> GetMetadataOfItem(const Ref<IPlaylistItem>& iItem) override;
  int GetHistoryCount() override;
  TTimeValue GetDuration() override { return GetLocked(fDuration); }
  TTimeValue GetEffectiveDuration() override { return GetLocked(fEffectiveDuration); }
  TTimeValue GetActiveDuration() override { return GetLocked(fActiveDuration); }
  int InsertFile(int iIndex, const QString& iFilename, TFileImportTasks iTasks) override;
  int InsertDirectory(int iIndex, const QString& iDirectory, TFileImportTasks iTasks) override;
  int InsertFiles(int iIndex, const Ref<IStrings>& iFiles, TFileImportTasks iTasks) override;
  // The files are read (tags, analysis, sidecars; perhaps over the network) without this list's
  // lock, into a scratch list; only the insertion of the finished entries is one short update, so
  // a player reading the list never waits for an import.
  int InsertFilesEx(int iIndex, const Ref<IStrings>& iFiles, TFileImportTasks iTasks,
                    const Ref<IProgressIndicator>& iProgressIndicator) override;
  QString ErrorCheckItem(int iIndex) override;
  // The items are checked with the list unlocked (a check may read a file or ask a server), and
  // the flags set in one short update at the end, so a player reading the list never waits for it.
  int ErrorCheck(const Ref<IStrings>& iMessages, const Ref<IProgressIndicator>& iProgressIndicator) override;
  void SkipToTime(TDateTime iTime) override;
  Ref<IPlaylistItem> GetNext(const Ref<IPlaylistItem>& iItem) override;
  TDateTime GetStartTime(int iIndex, TStartTimeType iType) override;
  TDateTime GetBaseTime() override { return GetLocked(fBaseTime); }
  void SetBaseTime(TDateTime iValue) override { SetLocked(fBaseTime, iValue, CHANGE_LIST_CONTENT); }
  TDateTime GetBacktimingBaseTime() override { return GetLocked(fBacktimingBaseTime); }
  TDateTime GetEndTime() override { return GetLocked(fEndTime); }
  int GetErrorCount() override { return GetLocked(fErrorCount); }
  int GetUnderrunCount() override { return GetLocked(fUnderrunCount); }
  int IndexOfUniqueID(const QString& iID) override;
  QString GetTitle() override { return GetLocked(fTitle); }
  void SetTitle(const QString& iValue) override { SetLocked(fTitle, iValue, CHANGE_LIST_CONTENT); }
  int GetRemainingCount() override { return GetLocked(fRemainingCount); }
  TSetOfByte GetRegions(uint8_t iDefault) override;
  void BalanceFixTimes() override;
  void Traverse(const TItemCallback& iCallback) override;
  void LoadFromFileWithFilter(const QString& iFilename, const QString& iFilter) override;
  void LoadFromFileEx(const QString& iFilename, const QString& iFilter, const Ref<IDatabase>& iReferenceDatabase,
                      const Ref<IProgressIndicator>& iProgressIndicator) override;
  void SaveToFileWithFilter(const QString& iFilename, const QString& iFilter) override;
  Ref<IPlaylistEnumerator> GetPlaylistEnumerator() override;
  // Through the file formats, chosen by the extension.
  void LoadFromFile(const QString& iFilename) override;
  void SaveToFile(const QString& iFilename) override;

  // Entries played or skipped anywhere in the list.
  int GetTotalHistoryCount();
  Ref<IPlaylistItemMetadata> GetPlaylistItemMetadata(int iIndex) { return GetMetadata(iIndex); }
  // For descendants that hold the lock already.
  Ref<IPlaylistItem> DoGetPlaylistItem(int index) const;
  Ref<IPlaylistItemMetadata> DoGetPlaylistItemMetadata(int index) const;

protected:
  // The time calculation (playlist_time.cpp), run under an update of the list: by DoUpdate with
  // GetTimeBase(), by SkipToTime and BalanceFixTimes with the stored base. A base of 0 gives times
  // relative to the list's start; otherwise only its time of day counts.
  virtual void CalculateTimes(TDateTime iTimeBase);
  // The hooks through which the playback control steers the calculation. A plain list: nothing
  // plays, [btoWaitHard], the stored base, nothing skipped.
  virtual TItemPlaybackInfo GetItemPlaybackInfo(int index);
  virtual TBacktimingOptions GetTimeCalculationFlags();
  virtual TDateTime GetTimeBase();
  virtual bool IsSkippedInTiming(const Ref<IPlaylistItem>& item);

  // Recalculates the times, then counts the error items and the entries with an underrun.
  void DoUpdate() override;
  void AfterInsert(const Ref<IInterface>& item, const Ref<IInterface>& metadata, int index) override;
  void AfterRemove(const Ref<IInterface>& item, const Ref<IInterface>& metadata, int index, bool clearing) override;
  void CreateMetadata(const Ref<IInterface>& item, Ref<IInterface>& metadata) override;
  // An entry's new ID is filed under it at once.
  void MetadataChange(ISerializableListMetadata& sender, uint32_t details) override;
  // An entry's "times recalculated" bit (0x2) becomes the list's own; the rest is forwarded.
  void AddPendingMetadataChange(uint32_t details, bool broadcast, TObjectID id) override;
  void ItemLoaded(const Ref<ISerializable>& item, const Ref<ISerializableListMetadata>& metadata) override;
  QString GetClassNameFromXML(const Ref<ISXMLNode>& node) override;
  void TranslateClassName(QString& className) override;

  QString fTitle;
  TDateTime fBaseTime = 0;
  TTimeValue fDuration = 0;
  TTimeValue fActiveDuration = 0;
  TTimeValue fEffectiveDuration = 0;
  TDateTime fBacktimingBaseTime = 0;
  TDateTime fEndTime = 0;
  int fRemainingCount = 0;
  TTimeValue fRemainingDuration = 0;
  TDateTime fFixedTime = -1;
  Ref<IPlaylistItem> fFixedTimeItem;
  int fErrorCount = 0;
  int fUnderrunCount = 0;

private:
  // A new GUID for an entry without ID or with the ID of another entry.
  void EnsureUniqueID(const Ref<IInterface>& metadata);
  // The entries' IDs, kept beside the list so that an insertion checks its ID without a pass over
  // the list: each entry's ID as last filed, and how many entries have each ID. Built at the first
  // check; an entry enters when its ID was checked, leaves when it is removed, and is filed anew
  // when it reports a change of its ID. Everything here runs under the list's lock, which the
  // entries share.
  void BuildEntryIDs();
  void FileEntryID(const IInterface* entry, const QString& id);
  void UnfileEntryID(const IInterface* entry);
  std::unordered_map<const IInterface*, QString> fEntryIDs;
  std::unordered_map<QString, int> fEntryIDCounts;
  bool fEntryIDsBuilt = false;
  QString DoErrorCheckItem(int index);
  static void SetErrorFlag(const Ref<IPlaylistItemMetadata>& metadata, bool erroneous);
};

// A scratch list (imports, clipboard, drag and drop): its times, durations and counts stay at their
// construction values whatever it holds.
class TTemporaryPlaylist : public TPlaylist {
public:
  using TPlaylist::TPlaylist;
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

protected:
  void CalculateTimes(TDateTime) override {}
  void DoUpdate() override;
};

// A list that holds only items that can be cued (and error items, which stand for items that
// could not be read).
class TOnlyCueablePlaylist : public TPlaylist {
public:
  using TPlaylist::TPlaylist;
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

protected:
  void BeforeInsert(const Ref<IInterface>& item, const Ref<IInterface>& metadata, int index) override;
};

}  // namespace velora
