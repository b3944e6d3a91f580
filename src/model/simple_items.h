// The simple item kinds. Four need no audio: the automation break point, a text command for the
// playout engine, a placeholder (dummy) and the stand-in for an item that failed to load (error);
// a cart wall page reference does not play either. The others play: silence of a set length, a
// network stream and a live feed from a recording input, each also as an endless kind of open
// length. Each differs from its base only in its identity, its type, the title or artist it starts
// with, what it can do and the few fields it stores.
#pragma once

#include "model/audio_source.h"
#include "model/cueable_item.h"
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

  // The command is held like the actions of a file from elsewhere: it is offered with the item's
  // action lists as a list of one "ExecuteCommand" action (its caption names the command, its hash
  // records it as this machine's once saved here or allowed), and while that list is disabled
  // automation does not run the command.
  void AppendActionLists(std::vector<Ref<IActionList>>& oLists) override;
  bool IsCommandHeld();

protected:
  void DoAssign(TSerializableObject& source, bool copy) override;

private:
  QString fCommand;
  // That list: never stored, never run.
  Ref<IActionList> fCommandActions;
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

// --- the playing kinds ------------------------------------------------------------------------

class ISilencePlaylistItem : public virtual IPlaylistItem {
public:
  static constexpr const char* IID = "{DA02B967-3352-4158-B11E-DE91B3D5FB2C}";
};

class IInfiniteSilencePlaylistItem : public virtual IPlaylistItem {
public:
  static constexpr const char* IID = "{44FDF9CB-E8AD-422F-8A9B-E2624D57C1DE}";
};

class ICartwallPagePlaylistItem : public virtual IPlaylistItem {
public:
  static constexpr const char* IID = "{629EEF47-E613-415E-9C0B-AFC7E4C5728E}";
  virtual QString GetFilename() = 0;
  virtual void SetFilename(const QString& iValue) = 0;
};

class IStreamPlaylistItem : public virtual IPlaylistItem {
public:
  static constexpr const char* IID = "{9BAA87CB-EE1C-49FB-8007-4C458E5F5D6F}";
  virtual QString GetURL() = 0;
  virtual void SetURL(const QString& iValue) = 0;
  virtual int GetTimeout() = 0;
  virtual void SetTimeout(int iValue) = 0;
  virtual int GetFadeIn() = 0;
  virtual void SetFadeIn(int iValue) = 0;
};

class ILiveFeedPlaylistItem : public virtual IPlaylistItem {
public:
  static constexpr const char* IID = "{F60108C3-8935-49CF-B406-F71A5DD7C970}";
  virtual int GetRecordDeviceIndex() = 0;
  virtual void SetRecordDeviceIndex(int iValue) = 0;
  virtual TTimeValue GetDelay() = 0;
  virtual void SetDelay(TTimeValue iValue) = 0;
  virtual int GetFadeIn() = 0;
  virtual void SetFadeIn(int iValue) = 0;
};

class IFiniteLiveFeedPlaylistItem : public virtual ILiveFeedPlaylistItem {
public:
  static constexpr const char* IID = "{C5E89B38-42FD-477D-9ADD-07872F9155C8}";
};

class IInfiniteLiveFeedPlaylistItem : public virtual ILiveFeedPlaylistItem {
public:
  static constexpr const char* IID = "{F5C1F595-11FD-4281-A6F1-260561AB025D}";
};

// Silence of the item's duration, played from a silent WAV image.
class TSilencePlaylistItem : public TCueablePlaylistItem, public virtual ISilencePlaylistItem {
public:
  using TCueablePlaylistItem::TCueablePlaylistItem;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  void AfterConstruction() override;
  TPlaylistItemCapabilities GetCapabilities() override { return {picPlayable, picCueable, picEditDuration}; }
  Ref<IAudioSource> BuildSource(const TPlaybackDeviceArray& iDevices) override;

protected:
  void GetValidationErrors(QStringList& oErrors) override;
};

// A reference to a stored cart wall page; it does not play.
class TCartwallPagePlaylistItem : public TPlaylistItem, public virtual ICartwallPagePlaylistItem {
public:
  using TPlaylistItem::TPlaylistItem;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  void AfterConstruction() override;

  QString GetFilename() override { return GetLocked(fFilename); }
  void SetFilename(const QString& iValue) override { SetLocked(fFilename, iValue); }

private:
  QString fFilename;
};

// The fields and the opening of both stream kinds (Base: the cueable item for the stream of a set
// length, the playable item for the endless one).
template <class Base>
class TStreamItemBase : public Base, public virtual IStreamPlaylistItem {
public:
  using Base::Base;
  QString GetURL() override { return this->GetLocked(fURL); }
  void SetURL(const QString& iValue) override { this->SetLocked(fURL, iValue); }
  int GetTimeout() override { return this->GetLocked(fTimeout); }
  void SetTimeout(int iValue) override { this->SetLocked(fTimeout, int32_t(iValue)); }
  int GetFadeIn() override { return this->GetLocked(fFadeIn); }
  void SetFadeIn(int iValue) override { this->SetLocked(fFadeIn, int32_t(iValue)); }
  QString GetSummary() override { return GetURL(); }

protected:
  template <class T>
  static void DeclareStreamFields(TFieldTable<T>& f);
  void GetValidationErrors(QStringList& oErrors) override;
  // The device's stream source for the item's URL (placeholders expanded under
  // pioExpandVariables), without delay.
  Ref<IAudioSource> OpenStream(const Ref<IPlaybackDevice>& iDevice);

  QString fURL;
  int32_t fTimeout = 10;
  int32_t fFadeIn = 0;
};

// The fields and the opening of both live-feed kinds.
template <class Base>
class TLiveFeedItemBase : public Base, public virtual ILiveFeedPlaylistItem {
public:
  using Base::Base;
  int GetRecordDeviceIndex() override { return this->GetLocked(fRecordDeviceIndex); }
  void SetRecordDeviceIndex(int iValue) override { this->SetLocked(fRecordDeviceIndex, int32_t(iValue)); }
  TTimeValue GetDelay() override { return this->GetLocked(fDelay); }
  void SetDelay(TTimeValue iValue) override { this->SetLocked(fDelay, iValue); }
  int GetFadeIn() override { return this->GetLocked(fFadeIn); }
  void SetFadeIn(int iValue) override { this->SetLocked(fFadeIn, int32_t(iValue)); }

protected:
  template <class T>
  static void DeclareLiveFeedFields(TFieldTable<T>& f);
  // The device's source of the recording input "LiveFeed_Input<index>".
  Ref<IAudioSource> OpenInput(const Ref<IPlaybackDevice>& iDevice);

  int32_t fRecordDeviceIndex = 1;
  double fDelay = 0;
  int32_t fFadeIn = 0;
};

class TStreamPlaylistItem : public TStreamItemBase<TCueablePlaylistItem> {
public:
  using TStreamItemBase<TCueablePlaylistItem>::TStreamItemBase;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  void AfterConstruction() override;
  TPlaylistItemCapabilities GetCapabilities() override { return {picPlayable, picCueable, picEditDuration}; }
  // The stream as the only slave of a timeline of the item's duration.
  Ref<IAudioSource> BuildSource(const TPlaybackDeviceArray& iDevices) override;

protected:
  void GetValidationErrors(QStringList& oErrors) override;
};

class TInfiniteStreamPlaylistItem : public TStreamItemBase<TPlayablePlaylistItem> {
public:
  using TStreamItemBase<TPlayablePlaylistItem>::TStreamItemBase;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  void AfterConstruction() override;
  Ref<IAudioSource> BuildSource(const TPlaybackDeviceArray& iDevices) override;
};

class TFiniteLiveFeedPlaylistItem : public TLiveFeedItemBase<TCueablePlaylistItem>,
                                    public virtual IFiniteLiveFeedPlaylistItem {
public:
  using TLiveFeedItemBase<TCueablePlaylistItem>::TLiveFeedItemBase;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  TPlaylistItemCapabilities GetCapabilities() override { return {picPlayable, picCueable, picEditDuration}; }
  Ref<IAudioSource> BuildSource(const TPlaybackDeviceArray& iDevices) override;

protected:
  void GetValidationErrors(QStringList& oErrors) override;
};

class TInfiniteLiveFeedPlaylistItem : public TLiveFeedItemBase<TPlayablePlaylistItem>,
                                      public virtual IInfiniteLiveFeedPlaylistItem {
public:
  using TLiveFeedItemBase<TPlayablePlaylistItem>::TLiveFeedItemBase;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  Ref<IAudioSource> BuildSource(const TPlaybackDeviceArray& iDevices) override;
};

class TInfiniteSilencePlaylistItem : public TPlayablePlaylistItem, public virtual IInfiniteSilencePlaylistItem {
public:
  using TPlayablePlaylistItem::TPlayablePlaylistItem;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  void AfterConstruction() override;
  Ref<IAudioSource> BuildSource(const TPlaybackDeviceArray& iDevices) override;
};

// Plays nothing and has no end of its own: only a fade-out ends it, once the last fade requested
// has run its length.
class TInfiniteSilenceAudioSource : public TBaseAudioSource {
public:
  using TBaseAudioSource::TBaseAudioSource;

protected:
  void DoFadeOut(TTimeValue iDuration) override;
  void HandleMessage(const Ref<IBaseMessage>& message) override;

private:
  int32_t fFadeID = -1;
};

}  // namespace velora
