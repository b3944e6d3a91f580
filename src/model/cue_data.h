// Cue data: entries placed at positions in an item's audio (track markers, action lists, the
// end-of-file warning of the playout engine). A cueable item owns one list (TEmbeddedCueData, which
// shares the item's lock and marks the item changed); every audio source keeps one; a cue sheet
// file can be read into one.
#pragma once

#include <QString>

#include "application/actions.h"
#include "framework/serializable_list.h"
#include "framework/time_values.h"
#include "model/item_owner_link.h"

namespace velora {

class TPlaylistItem;

class ICueDataItem : public virtual ISerializable {
public:
  static constexpr const char* IID = "{68780D0C-D7C8-45BA-9C6B-02EE35C7332B}";
  virtual QString GetDescription() = 0;
  virtual TTimeValue GetPosition() = 0;
  virtual void SetPosition(TTimeValue iValue) = 0;
  // The entry's settings in one line.
  virtual QString GetParameters() = 0;
};

class ITrackCueDataItem : public virtual ICueDataItem {
public:
  static constexpr const char* IID = "{59CE8B29-0394-4907-9FA0-81B55A7651D2}";
  virtual QString GetTitle() = 0;
  virtual void SetTitle(const QString& iValue) = 0;
  virtual QString GetArtist() = 0;
  virtual void SetArtist(const QString& iValue) = 0;
  virtual QString GetFilename() = 0;
  virtual void SetFilename(const QString& iValue) = 0;
  virtual QString GetDatabaseID() = 0;
  virtual void SetDatabaseID(const QString& iValue) = 0;
};

class IActionsCueDataItem : public virtual ICueDataItem {
public:
  static constexpr const char* IID = "{A290DBAB-2C3D-4EB7-BF4E-6814CD60DDF5}";
  virtual Ref<IActionList> GetActions() = 0;
};

// The playout engine's end-of-file warning entry (no settings of its own).
class IEOFWarningCueDataItem : public virtual ICueDataItem {
public:
  static constexpr const char* IID = "{610A2BDD-E0A6-466C-B5EC-60F72A58ACFB}";
};

class ICueData : public virtual ISerializableList {
public:
  static constexpr const char* IID = "{B780B786-D885-44FB-B7A6-FCCDC6CD3967}";
  virtual Ref<ICueDataItem> GetItem(int iIndex) = 0;
  // Replaces the entries by one track entry per TRACK of the cue sheet file.
  virtual void LoadFromCueSheet(const QString& iFilename) = 0;
};

class TBaseCueDataItem : public TSerializableObject, public virtual ICueDataItem {
public:
  explicit TBaseCueDataItem(Ref<IInstanceData> instance) : TBaseCueDataItem(std::move(instance), 0) {}
  TBaseCueDataItem(Ref<IInstanceData> instance, TTimeValue iPosition);
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  QString GetDescription() override { return GetObjectClassDescription(); }
  TTimeValue GetPosition() override { return GetLocked(fPosition); }
  void SetPosition(TTimeValue iValue) override { SetLocked(fPosition, iValue); }
  QString GetParameters() override;
  // The defaults, then the position the entry was made with.
  void AfterConstruction() override;

protected:
  virtual QString GetCaption() { return {}; }

private:
  double fPosition = 0;
  double fInitialPosition = 0;
};

class TTrackCueDataItem : public TBaseCueDataItem, public virtual ITrackCueDataItem {
public:
  using TBaseCueDataItem::TBaseCueDataItem;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  QString GetTitle() override { return GetLocked(fTitle); }
  void SetTitle(const QString& iValue) override { SetLocked(fTitle, iValue); }
  QString GetArtist() override { return GetLocked(fArtist); }
  void SetArtist(const QString& iValue) override { SetLocked(fArtist, iValue); }
  QString GetFilename() override { return GetLocked(fFilename); }
  void SetFilename(const QString& iValue) override { SetLocked(fFilename, iValue); }
  QString GetDatabaseID() override { return GetLocked(fDatabaseID); }
  void SetDatabaseID(const QString& iValue) override { SetLocked(fDatabaseID, iValue); }

protected:
  QString GetCaption() override;

private:
  QString fTitle, fArtist, fFilename, fDatabaseID;
};

class TActionsCueDataItem : public TBaseCueDataItem, public virtual IActionsCueDataItem {
public:
  explicit TActionsCueDataItem(Ref<IInstanceData> instance) : TActionsCueDataItem(std::move(instance), 0) {}
  TActionsCueDataItem(Ref<IInstanceData> instance, TTimeValue iPosition);
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  Ref<IActionList> GetActions() override { return fActions; }

protected:
  QString GetCaption() override;

private:
  Ref<IActionList> fActions;
};

class TCueData : public TSerializableList, public virtual ICueData {
public:
  explicit TCueData(Ref<IInstanceData> instance, Ref<IMutex> sharedLock = nullptr);
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  QString GetGUID() override { return QString::fromLatin1(ICueData::IID); }
  QString GetItemGUID() override { return QString::fromLatin1(ICueDataItem::IID); }
  Ref<IBaseList> CreateEmpty() override;

  Ref<ICueDataItem> GetItem(int iIndex) override;
  void LoadFromCueSheet(const QString& iFilename) override;

protected:
  // Older "Marker" entries are cue positions of the item, not entries: they are left out.
  Ref<ISerializable> CreateItem(const TSerializableItemClasses& classes, const QString& classID) override;
};

// The list a cueable item owns: the item's lock, and every change marks the item changed.
class TEmbeddedCueData : public TCueData {
public:
  TEmbeddedCueData(Ref<IInstanceData> instance, TPlaylistItem* owner, Ref<IMutex> lock);
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  void ReleaseOwner() { fOwner.Release(); }

protected:
  void AddPendingItemChange(uint32_t details, TObjectID id) override;
  void SendChangeNotification() override;

private:
  TItemOwnerLink fOwner;  // not counted: the item owns this list
};

}  // namespace velora
