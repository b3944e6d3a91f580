// Key combinations as remotes. The local kind reacts to combinations pressed while one of the
// program's windows has the keyboard focus, before the focused control sees them; the system-wide
// kind grabs its combinations on the X server, so they work while another program has the focus.
//
// A combination is stored as a 16-bit "shortcut value": a Windows virtual-key code in the low
// bits, plus 8192 for Shift, 16384 for Ctrl and 32768 for Alt, so that existing configurations
// keep working. One table maps those key codes to Qt keys and to X key symbols.
#pragma once

#include <QString>
#include <memory>

#include "framework/strings.h"
#include "remotes/base_remote.h"

class QKeyEvent;

namespace velora {

inline constexpr int kShortcutShift = 8192;
inline constexpr int kShortcutCtrl = 16384;
inline constexpr int kShortcutAlt = 32768;

// The shortcut value of a key event; 0 for a key the table does not know (or a modifier alone).
int ShortcutOfKeyEvent(const QKeyEvent& event);
// The Qt key combination (key | modifiers) of a shortcut value; 0 for an unknown key code.
int QtKeyOfShortcut(int shortcut);
// The X key symbol of the value's key code; 0 for an unknown key code.
unsigned XKeySymOfShortcut(int shortcut);
// "Ctrl+F1"; empty for 0 or an unknown key code.
QString ShortcutToText(int shortcut);

class IBaseHotkeyRemote : public virtual IInterface {
public:
  static constexpr const char* IID = "{45B87374-4005-4070-8D0B-1B3884314509}";
  // A new list: the command lines as items, each with its shortcut value as the item's number.
  virtual Ref<IStrings> GetShortcuts() = 0;
  // Replaces the entries; a change of settings, so a running remote restarts.
  virtual void SetShortcuts(const Ref<IStrings>& iValue) = 0;
};

class TBaseHotkeyRemote : public TBaseRemote, public virtual IBaseHotkeyRemote {
public:
  using TBaseRemote::TBaseRemote;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  Ref<IStrings> GetShortcuts() override;
  void SetShortcuts(const Ref<IStrings>& iValue) override;

protected:
  struct TEntry {
    int shortcut = 0;
    QString command;
    bool operator==(const TEntry&) const = default;
  };
  // "Key%d" and "Action%d" from 0 up to the first missing "Key%d"; a "Key%d" that is not a number
  // fails the load.
  Ref<IConfigValues> DoGetConfig() override;
  void DoSetConfig(const Ref<IConfigValues>& config) override;

  std::vector<TEntry> fEntries;
};

// Handles the key presses of the program's windows while running. Every running local remote
// handles them, in the order they started; a key one of them handles reaches no control.
class THotkeyRemote final : public TBaseHotkeyRemote {
public:
  using TBaseHotkeyRemote::TBaseHotkeyRemote;
  ~THotkeyRemote() override;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  // Runs the command of every entry of exactly this combination, in list order; true when one
  // matched (even with an empty command).
  bool HandleShortcut(int shortcut);
  // True when an entry has this combination.
  bool Handles(int shortcut) const;

protected:
  void StartRemote() override;
  void StopRemote() override;

private:
  std::vector<TEntry> fRunning;  // the entries as of the start, read on the GUI thread
};

class TX11HotkeyRegistrar;

// Grabs its combinations on the X server from start to stop (X11 only: without an X display, on a
// Wayland session without X, the start fails saying so). A combination another program holds
// stays unregistered, logged with its text; the other entries work.
class TSystemHotkeyRemote final : public TBaseHotkeyRemote {
public:
  using TBaseHotkeyRemote::TBaseHotkeyRemote;
  ~TSystemHotkeyRemote() override;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  // The entries registered at the last start, by number (tests).
  std::vector<bool> Registered();

protected:
  std::unique_ptr<TMessageQueue> CreateMessageQueue() override;
  void StartRemote() override;
  void StopRemote() override;

private:
  friend class TX11HotkeyRegistrar;
  void Pressed(int number);

  std::unique_ptr<TX11HotkeyRegistrar> fRegistrar;
  QStringList fActions;
};

}  // namespace velora
