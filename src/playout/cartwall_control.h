// The cart wall control: the engine side of one instance's cart wall. It owns the open pages,
// knows the active one, holds the grid size, the layout defaults, the options, the numbering mode,
// the EOF warning length and the on-air mode that decides which source control every cart player
// uses. It executes the cart wall's text commands, reports the state of every numbered cart of the
// active page for remote-control hardware, and reads and writes page presets (".vcpx").
//
// The control's lock is shared with its page list, every page, every cart list and every cart
// player. The playout instance makes it (Create) when the cart wall module is present and
// enabled, and calls Finalize before it lets it go.
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "framework/enum_helpers.h"
#include "framework/serializable_list.h"
#include "framework/update_object.h"
#include "model/playlist.h"
#include "playout/cartwall_page.h"
#include "playout/player_types.h"

namespace velora {

VELORA_ENUM(TCartwallOption, "co",
            (coLogging, coAlwaysShowGrid, coAlwaysShowGridNumbers, coOnAirButton, coPFLButton, coShowArtist,
             coShowRamp, coShowRampWhenIdle, coNearestRamp, coShowIcons, coVolumeSlider, coFlashEOFWarning,
             coSaveConfirmation, coPageCloseConfirmation, coLockOnAir, coLockPFL, coAutoOnAir,
             coIgnoreMouseClicks, coDragItems),
            ("Include in logging", "Always show grid", "Always show cart numbers in grid", "Show ON button in toolbar",
             "Show PFL button in toolbar", "Show artist", "Show ramp", "Show ramp when idle", "Show only nearest ramp",
             "Show icon instead of title when available", "Show volume slider", "Flash during EOF warning",
             "Show save confirmation", "Ask for confirmation when closing pages",
             "Prevent leaving ON mode when players are active", "Prevent leaving PFL mode when players are active",
             "Automatically switch to ON mode when player is started in OFF mode", "Ignore mouse clicks",
             "Allow dragging of items to playlist"))
using TCartwallOptions = TSet<TCartwallOption>;
inline constexpr TCartwallOptions kDefaultCartwallOptions{coLogging,  coAlwaysShowGrid, coAlwaysShowGridNumbers,
                                                          coOnAirButton, coPFLButton,   coShowIcons,
                                                          coFlashEOFWarning, coSaveConfirmation};

VELORA_ENUM(TCartwallNumbering, "cn",
            (cnNone, cnLeftToRight, cnLeftToRightOccupied, cnTopToBottom, cnTopToBottomOccupied),
            ("None", "Left to right", "Left to right (occupied positions only)", "Top to bottom",
             "Top to bottom (occupied positions only)"))

VELORA_ENUM(TCartwallOnAirMode, "oam", (oamOnAir, oamOffAir, oamPFL, oamVT), ("ON", "OFF", "PFL", "VT"))

using TPlayerStateArray = std::vector<TPlayerState>;

inline const QString MSG_CARTWALLCONTROL_CHANGE = QStringLiteral("CARTWALLCONTROL_CHANGE");
// Previous and new mode (ordinals).
inline const QString MSG_CARTWALLCONTROL_ONAIRMODECHANGE = QStringLiteral("CARTWALLCONTROL_ONAIRMODECHANGE");
inline const QString MSG_CARTWALLCONTROL_PAGELISTCHANGE = QStringLiteral("CARTWALLCONTROL_PAGELISTCHANGE");
inline const QString MSG_CARTWALLCONTROL_PAGECHANGE = QStringLiteral("CARTWALLCONTROL_PAGECHANGE");
// Cart number, previous state, new state, the cart (or nil), its playlist item (or nil), the mode.
inline const QString MSG_CARTWALL_PLAYERSTATECHANGE = QStringLiteral("CARTWALL_PLAYERSTATECHANGE");
inline const QString MSG_CARTWALLPAGELIST_CHANGE = QStringLiteral("CARTWALLPAGELIST_CHANGE");
inline const QString MSG_CARTWALLPAGELIST_PAGECHANGE = QStringLiteral("CARTWALLPAGELIST_PAGECHANGE");

// Change flags of the cart wall control.
inline constexpr uint32_t cdCartwallOnAirMode = 1;
inline constexpr uint32_t cdCartwallNumbering = 2;
inline constexpr uint32_t cdCartwallOptions = 4;
inline constexpr uint32_t cdCartwallActivePage = 8;
inline constexpr uint32_t cdCartwallLayout = 16;  // gap, default width or height, EOF warning

class ICartwallPageControlList : public virtual ISerializableList {
public:
  static constexpr const char* IID = "{2A9E61C4-F0B7-4D35-8C52-71E4B03D9A86}";
  virtual Ref<ICartwallPageControl> GetItem(int iIndex) = 0;
};

class ICartwallControl : public virtual IUpdateObject {
public:
  static constexpr const char* IID = "{B18D4F07-3E62-4CA9-A75D-9F20E6C31B54}";
  virtual Ref<ICartwallPageControlList> GetPages() = 0;
  virtual int GetGridWidth() = 0;
  virtual int GetGridHeight() = 0;
  virtual int GetPlayerCount() = 0;
  virtual int GetPadding() = 0;
  virtual void SetPadding(int iValue) = 0;
  virtual int GetDefaultWidth() = 0;
  virtual void SetDefaultWidth(int iValue) = 0;
  virtual int GetDefaultHeight() = 0;
  virtual void SetDefaultHeight(int iValue) = 0;
  virtual TCartwallOptions GetOptions() = 0;
  virtual void SetOptions(TCartwallOptions iValue) = 0;
  virtual double GetEOFWarning() = 0;
  virtual void SetEOFWarning(double iValue) = 0;
  virtual TCartwallNumbering GetNumbering() = 0;
  virtual void SetNumbering(TCartwallNumbering iValue) = 0;
  virtual TCartwallOnAirMode GetOnAirMode() = 0;
  virtual void SetOnAirMode(TCartwallOnAirMode iValue) = 0;
  virtual void SetOnAirModeEx(TCartwallOnAirMode iValue, bool iForce) = 0;
  virtual int GetActivePageIndex() = 0;
  virtual void SetActivePageIndex(int iValue) = 0;
  virtual Ref<ICartwallPageControl> GetActivePage() = 0;
  virtual void GetActivePagePlayerStates(TPlayerStateArray& oStates) = 0;
  virtual Ref<ICartwallPageControl> AddPage(bool iMakeActive) = 0;
  virtual void DeletePage(int iIndex) = 0;
  virtual void MovePage(int iOldIndex, int iNewIndex) = 0;
  virtual void LoadPageListFromXML(const Ref<ISXMLNode>& iElement) = 0;
  virtual Ref<ISXMLNode> SavePageListAsXML(const Ref<ISXMLDocument>& iDocument) = 0;
  virtual void LoadPageListFromFile(const QString& iFilename) = 0;
  virtual void SavePageListToFile(const QString& iFilename) = 0;
  virtual void StopAllPlayers() = 0;
  // Onto the active page (a new one when there is none) from its first cell; the number of items
  // that found no cart.
  virtual int AddPlaylistItems(const Ref<IPlaylist>& iPlaylist) = 0;
};

class TCartwallControl;

// The open pages: an owning list of pages on the cart wall control's lock.
class TCartwallPageControlList : public TSerializableList, public virtual ICartwallPageControlList {
public:
  TCartwallPageControlList(Ref<IInstanceData> instance, Ref<IMutex> lock, const Ref<ICartwallControl>& control);
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  QString GetGUID() override { return QString::fromLatin1(ICartwallPageControlList::IID); }
  QString GetItemGUID() override { return QString::fromLatin1(ICartwallPageControl::IID); }
  Ref<ICartwallPageControl> GetItem(int iIndex) override;
  // Without locking (the caller holds the lock).
  Ref<ICartwallPageControl> InternalGetItem(int iIndex) const;

protected:
  Ref<ISerializable> CreateItem(const TSerializableItemClasses& classes, const QString& classID) override;

private:
  std::weak_ptr<ICartwallControl> fCartwallControl;
};

class TCartwallControl : public TUpdateObject, public virtual ICartwallControl {
public:
  explicit TCartwallControl(Ref<IInstanceData> instance);
  ~TCartwallControl() override;
  // Reads the settings, makes the page list and the first page, observes the remote controller.
  void AfterConstruction() override;
  static Ref<TCartwallControl> Create(Ref<IInstanceData> instance);
  // Stops every cart and closes the pages; the instance calls it before it lets the control go.
  void Finalize();

  Ref<ICartwallPageControlList> GetPages() override { return fPages; }
  int GetGridWidth() override { return fGridWidth; }
  int GetGridHeight() override { return fGridHeight; }
  int GetPlayerCount() override { return fGridWidth * fGridHeight; }
  int GetPadding() override { return GetLocked(fPadding); }
  void SetPadding(int iValue) override { SetLocked(fPadding, int32_t(iValue), cdCartwallLayout); }
  int GetDefaultWidth() override { return GetLocked(fDefaultWidth); }
  void SetDefaultWidth(int iValue) override { SetLocked(fDefaultWidth, int32_t(iValue), cdCartwallLayout); }
  int GetDefaultHeight() override { return GetLocked(fDefaultHeight); }
  void SetDefaultHeight(int iValue) override { SetLocked(fDefaultHeight, int32_t(iValue), cdCartwallLayout); }
  TCartwallOptions GetOptions() override { return GetLocked(fOptions); }
  void SetOptions(TCartwallOptions iValue) override { SetLocked(fOptions, iValue, cdCartwallOptions); }
  double GetEOFWarning() override { return GetLocked(fEOFWarning); }
  void SetEOFWarning(double iValue) override { SetLocked(fEOFWarning, iValue, cdCartwallLayout); }
  TCartwallNumbering GetNumbering() override { return GetLocked(fNumbering); }
  void SetNumbering(TCartwallNumbering iValue) override { SetLocked(fNumbering, iValue, cdCartwallNumbering); }
  TCartwallOnAirMode GetOnAirMode() override { return GetLocked(fOnAirMode); }
  void SetOnAirMode(TCartwallOnAirMode iValue) override { SetOnAirModeEx(iValue, false); }
  void SetOnAirModeEx(TCartwallOnAirMode iValue, bool iForce) override;
  int GetActivePageIndex() override { return GetLocked(fActivePageIndex); }
  void SetActivePageIndex(int iValue) override;
  Ref<ICartwallPageControl> GetActivePage() override;
  void GetActivePagePlayerStates(TPlayerStateArray& oStates) override;
  Ref<ICartwallPageControl> AddPage(bool iMakeActive) override;
  void DeletePage(int iIndex) override;
  void MovePage(int iOldIndex, int iNewIndex) override;
  void LoadPageListFromXML(const Ref<ISXMLNode>& iElement) override;
  Ref<ISXMLNode> SavePageListAsXML(const Ref<ISXMLDocument>& iDocument) override;
  void LoadPageListFromFile(const QString& iFilename) override;
  void SavePageListToFile(const QString& iFilename) override;
  void StopAllPlayers() override;
  int AddPlaylistItems(const Ref<IPlaylist>& iPlaylist) override;
  void CloseAllPages();

  // One text command ("CARTWALL ..."); commands addressed elsewhere are ignored.
  void ExecuteCommand(const QString& iCommand);

protected:
  std::unique_ptr<TMessageQueue> CreateMessageQueue() override { return NewDefaultQueue(); }
  void HandleMessage(const Ref<IBaseMessage>& message) override;
  void FirstBeginUpdate() override;
  void BeforeChangeNotification() override;
  void CheckStateChanged(bool& changed) override;
  void DoUpdate() override;

private:
  void ReadSettings();
  void RefreshPlayerStates();
  void LoadIntoCart(int iNumber, const QString& iFilename);
  int ActiveItemCountOfAllPages();

  Ref<TCartwallPageControlList> fPages;
  int32_t fActivePageIndex = -1;
  int32_t fGridWidth = 3;
  int32_t fGridHeight = 1;
  int32_t fPadding = 4;
  int32_t fDefaultWidth = 1;
  int32_t fDefaultHeight = 1;
  TCartwallOptions fOptions = kDefaultCartwallOptions;
  double fEOFWarning = 10;
  TCartwallNumbering fNumbering = cnLeftToRight;
  TCartwallOnAirMode fOnAirMode = oamOnAir;
  TCartwallOnAirMode fOldOnAirMode = oamOnAir;
  TPlayerStateArray fPlayerStates;
  bool fItemStatesMayHaveChanged = false;
  bool fObservingRemotes = false;
};

}  // namespace velora
