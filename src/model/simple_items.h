// The item kinds that need no audio: the automation break point, a text command for the playout
// engine, a placeholder (dummy) and the stand-in for an item that failed to load (error). None of
// them plays; each differs from the plain item only in its identity, its type, the title or artist
// it starts with and what it can do.
#pragma once

#include "model/playlist_item.h"

namespace velora {

class IBreakPlaylistItem : public virtual IPlaylistItem {
public:
  static constexpr const char* IID = "{100FEBDC-5A8F-4BA6-9300-2A71CC878A2E}";
};

class ICommandPlaylistItem : public virtual IPlaylistItem {
public:
  static constexpr const char* IID = "{9407BADF-A30E-43DC-A438-3EC7A3C1573F}";
  virtual QString GetCommand() = 0;
  virtual void SetCommand(const QString& iValue) = 0;
};

class IDummyPlaylistItem : public virtual IPlaylistItem {
public:
  static constexpr const char* IID = "{9EEAA260-FBB4-46C4-9078-89CE1C5A119C}";
};

class IErrorPlaylistItem : public virtual IPlaylistItem {
public:
  static constexpr const char* IID = "{B6E31A5B-5C32-4A79-99D9-59FDF2CABD0F}";
};

class TBreakPlaylistItem : public TPlaylistItem, public virtual IBreakPlaylistItem {
public:
  using TPlaylistItem::TPlaylistItem;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  void AfterConstruction() override;
};

class TCommandPlaylistItem : public TPlaylistItem, public virtual ICommandPlaylistItem {
public:
  using TPlaylistItem::TPlaylistItem;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  void AfterConstruction() override;

  QString GetCommand() override { return GetLocked(fCommand); }
  void SetCommand(const QString& iValue) override { SetLocked(fCommand, iValue, CHANGE_ITEM_FIELDS); }

private:
  QString fCommand;
};

class TDummyPlaylistItem : public TPlaylistItem, public virtual IDummyPlaylistItem {
public:
  using TPlaylistItem::TPlaylistItem;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  void AfterConstruction() override;
  TPlaylistItemCapabilities GetCapabilities() override { return {picEditDuration}; }
};

class TErrorPlaylistItem : public TPlaylistItem, public virtual IErrorPlaylistItem {
public:
  using TPlaylistItem::TPlaylistItem;
  // A new error item whose title carries the reason the real item could not be made.
  static Ref<TErrorPlaylistItem> CreateWithMessage(const Ref<IInstanceData>& iInstance, const QString& iMessage);

  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  void AfterConstruction() override;
  TPlaylistItemCapabilities GetCapabilities() override { return {picEditDuration}; }
};

}  // namespace velora
