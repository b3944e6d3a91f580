/*
 * Translates key combinations between stored shortcut values, Qt keys and X key symbols, and runs
 * the command lines assigned to them. The local remote copies its entries at the start and joins a
 * shared list, which one application-wide event filter walks for key presses. The system-wide
 * remote hands its entries to a registrar with its own X connection; a press comes back as an
 * entry number and selects the command. Starting and stopping may happen on another thread, so Qt
 * and X work is sent to the GUI thread, and a mutex guards the local list.
 */
#include "remotes_ui/hotkey_remotes.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QSocketNotifier>
#include <QThread>
#include <mutex>
#include <xcb/xcb.h>

#include "application/logger.h"
#include "framework/conversions.h"
#include "framework/exception.h"
#include "framework/message_queue.h"
#include "application/standard_actions.h"
#include "application/text_format.h"
#include "framework/translate.h"

namespace velora {

// --- the key table -------------------------------------------------------------------------------

namespace {

// One key in its three codings. Lookups go by `vk` when a stored value is read and by `qtKey` plus
// `keypad` when a key event arrives.
struct TKeyName {
  int vk;       // Windows virtual-key code
  int qtKey;    // Qt::Key
  bool keypad;  // the Qt key comes with the keypad modifier
  // The unshifted symbol of the key, so letters carry the lowercase code: A is 0x41 as `vk` but
  // 0x61 here.
  unsigned keysym;
};

// Built once on first use and not changed afterwards, so pointers to its rows stay valid. Row
// order matters where two rows share a Qt key, because the first one is the fallback in
// ShortcutOfKeyEvent.
const std::vector<TKeyName>& KeyTable() {
  static const std::vector<TKeyName> table = [] {
    std::vector<TKeyName> t = {
        {0x08, Qt::Key_Backspace, false, 0xff08}, {0x09, Qt::Key_Tab, false, 0xff09},
        {0x0D, Qt::Key_Return, false, 0xff0d},    {0x13, Qt::Key_Pause, false, 0xff13},
        {0x1B, Qt::Key_Escape, false, 0xff1b},    {0x20, Qt::Key_Space, false, 0x20},
        {0x21, Qt::Key_PageUp, false, 0xff55},    {0x22, Qt::Key_PageDown, false, 0xff56},
        {0x23, Qt::Key_End, false, 0xff57},       {0x24, Qt::Key_Home, false, 0xff50},
        {0x25, Qt::Key_Left, false, 0xff51},      {0x26, Qt::Key_Up, false, 0xff52},
        {0x27, Qt::Key_Right, false, 0xff53},     {0x28, Qt::Key_Down, false, 0xff54},
        {0x2D, Qt::Key_Insert, false, 0xff63},    {0x2E, Qt::Key_Delete, false, 0xffff},
        {0x6A, Qt::Key_Asterisk, true, 0xffaa},   {0x6B, Qt::Key_Plus, true, 0xffab},
        {0x6D, Qt::Key_Minus, true, 0xffad},      {0x6E, Qt::Key_Period, true, 0xffae},
        {0x6F, Qt::Key_Slash, true, 0xffaf},      {0x90, Qt::Key_NumLock, false, 0xff7f},
        {0x91, Qt::Key_ScrollLock, false, 0xff14}, {0xBA, Qt::Key_Semicolon, false, 0x3b},
        {0xBB, Qt::Key_Equal, false, 0x3d},       {0xBC, Qt::Key_Comma, false, 0x2c},
        {0xBD, Qt::Key_Minus, false, 0x2d},       {0xBE, Qt::Key_Period, false, 0x2e},
        {0xBF, Qt::Key_Slash, false, 0x2f},       {0xC0, Qt::Key_QuoteLeft, false, 0x60},
        {0xDB, Qt::Key_BracketLeft, false, 0x5b}, {0xDC, Qt::Key_Backslash, false, 0x5c},
        {0xDD, Qt::Key_BracketRight, false, 0x5d}, {0xDE, Qt::Key_Apostrophe, false, 0x27},
    };
    // Each digit gets two rows with the same Qt key. For 5 these are 0x35 with symbol 0x35, and
    // the keypad row 0x65 with symbol 0xffb5; only `keypad` separates them for Qt.
    for (int i = 0; i < 10; ++i) {
      t.push_back({0x30 + i, Qt::Key_0 + i, false, unsigned(0x30 + i)});
      t.push_back({0x60 + i, Qt::Key_0 + i, true, unsigned(0xffb0 + i)});
    }
    for (int i = 0; i < 26; ++i) t.push_back({0x41 + i, Qt::Key_A + i, false, unsigned(0x61 + i)});
    // Covers F1 to F24: i = 23 gives code 0x87 and symbol 0xffd5.
    for (int i = 0; i < 24; ++i) t.push_back({0x70 + i, Qt::Key_F1 + i, false, unsigned(0xffbe + i)});
    return t;
  }();
  return table;
}

const TKeyName* KeyOfVK(int vk) {
  for (const TKeyName& k : KeyTable())
    if (k.vk == vk) return &k;
  return nullptr;
}

// The modifiers sit in bits 13 to 15, so the low byte is the bare key code: 16496 (Ctrl+F1) is
// 0x4070 and yields 0x70.
int KeyCode(int shortcut) { return shortcut & 0xFF; }

}  // namespace

// Looks for a row with the same Qt key and the same keypad state, and settles for the first row
// with the same Qt key if there is none.
int ShortcutOfKeyEvent(const QKeyEvent& event) {
  const bool keypad = event.modifiers() & Qt::KeypadModifier;
  int key = event.key();
  // Qt reports the keypad's Enter as a key of its own; both Enter keys become 0x0D.
  if (key == Qt::Key_Enter) key = Qt::Key_Return;
  // Shift+Tab arrives as Key_Backtab. Mapped back to Tab, it gets its Shift bit below and becomes
  // 8192 + 9 = 8201.
  if (key == Qt::Key_Backtab) key = Qt::Key_Tab;
  const TKeyName* found = nullptr;
  for (const TKeyName& k : KeyTable()) {
    if (k.qtKey != key) continue;
    // A key that exists on the keypad and elsewhere (digits, "-") is told apart by the modifier;
    // a keypad-only key matches either way.
    if (k.keypad == keypad) {
      found = &k;
      break;
    }
    // Remembers the first candidate but keeps searching, as an exact row may follow. Home on the
    // keypad ends up here: its only row has `keypad` false, and it still yields 0x24.
    if (!found) found = &k;
  }
  if (!found) return 0;
  int value = found->vk;
  // Only these three modifiers enter the value; Meta+F1 gives the same 0x70 as F1 alone.
  if (event.modifiers() & Qt::ShiftModifier) value |= kShortcutShift;
  if (event.modifiers() & Qt::ControlModifier) value |= kShortcutCtrl;
  if (event.modifiers() & Qt::AltModifier) value |= kShortcutAlt;
  return value;
}

// Reverses ShortcutOfKeyEvent by key code: 0x65 becomes Key_5 with the keypad modifier, 16496
// becomes Key_F1 with Ctrl.
int QtKeyOfShortcut(int shortcut) {
  const TKeyName* k = KeyOfVK(KeyCode(shortcut));
  if (!k) return 0;
  int value = k->qtKey;
  if (k->keypad) value |= Qt::KeypadModifier;
  if (shortcut & kShortcutShift) value |= Qt::ShiftModifier;
  if (shortcut & kShortcutCtrl) value |= Qt::ControlModifier;
  if (shortcut & kShortcutAlt) value |= Qt::AltModifier;
  return value;
}

// Drops the modifier bits; the registrar turns those into an X mask separately.
unsigned XKeySymOfShortcut(int shortcut) {
  const TKeyName* k = KeyOfVK(KeyCode(shortcut));
  return k ? k->keysym : 0;
}

// The portable format does not depend on the user's language, so the text is the same on every
// system.
QString ShortcutToText(int shortcut) {
  const int key = QtKeyOfShortcut(shortcut);
  return key ? QKeySequence(key).toString(QKeySequence::PortableText) : QString();
}

// --- the common base -----------------------------------------------------------------------------

namespace {

// Runs `work` on the GUI thread and returns once it has run; its exception is raised here.
template <class F>
void RunOnGuiThread(F&& work) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) throw EMessage(QStringLiteral("Hot keys need the program's windows"));
  // A blocking queued call from the GUI thread to itself would wait forever, so the work runs
  // directly there.
  if (QThread::currentThread() == app->thread()) {
    work();
    return;
  }
  std::exception_ptr error;
  std::atomic<bool> done{false};
  QMetaObject::invokeMethod(
      app,
      [&] {
        // The exception must not escape into Qt's event loop. It is carried over to the waiting
        // thread and raised there, which is how a failed start reaches its caller.
        try {
          work();
        } catch (...) {
          error = std::current_exception();
        }
        done.store(true, std::memory_order_release);
      },
      Qt::BlockingQueuedConnection);
  (void)done.load(std::memory_order_acquire);
  if (error) std::rethrow_exception(error);
}

}  // namespace

const TClassInfo& TBaseHotkeyRemote::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TBaseHotkeyRemote, TBaseRemote>(
      {ClassDescriptionAttribute(QStringLiteral("Hotkeys"))});
  return info;
}

// Declares no fields, since the entries are written and read by DoGetConfig and DoSetConfig.
const TPersistentClass& TBaseHotkeyRemote::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TBaseHotkeyRemote>(
      &TBaseRemote::PersistentClass(), [](TFieldTable<TBaseHotkeyRemote>&) {});
  return cls;
}

Ref<IStrings> TBaseHotkeyRemote::GetShortcuts() {
  TReadScope read(*this);
  Ref<IStrings> list = TStringsAdapter::Create();
  for (const TEntry& e : fEntries) list->AddObject(e.command, uint32_t(e.shortcut));
  return list;
}

// A null list leaves no entries. Numbers are cut to 16 bits, the width of a shortcut value.
void TBaseHotkeyRemote::SetShortcuts(const Ref<IStrings>& iValue) {
  std::vector<TEntry> entries;
  for (int i = 0; iValue && i < iValue->GetCount(); ++i)
    entries.push_back({int(iValue->GetData(i) & 0xFFFF), iValue->GetItem(i)});
  TUpdateScope update(*this);
  // Replacing the entries is a change even when they are equal: the user saved the list.
  fEntries = std::move(entries);
  SettingChanged();
}

// Numbers the entries without gaps, which loading relies on: a first entry for Ctrl+F1 is written
// as Key0 = 16496 with its command in Action0.
Ref<IConfigValues> TBaseHotkeyRemote::DoGetConfig() {
  Ref<IConfigValues> values = TBaseRemote::DoGetConfig();
  for (size_t i = 0; i < fEntries.size(); ++i) {
    values->WriteInteger(QStringLiteral("Key%1").arg(i), fEntries[i].shortcut);
    values->WriteString(QStringLiteral("Action%1").arg(i), fEntries[i].command);
  }
  return values;
}

// Collects into a local list, so a bad number throws before the present entries are replaced. With
// Key0, Key1 and Key3 in the configuration, only the first two are loaded.
void TBaseHotkeyRemote::DoSetConfig(const Ref<IConfigValues>& config) {
  TBaseRemote::DoSetConfig(config);
  std::vector<TEntry> entries;
  for (int i = 0;; ++i) {
    const QString key = QStringLiteral("Key%1").arg(i);
    if (config->IndexOfName(key) < 0) break;
    const QString text = config->ReadString(key, QString()).trimmed();
    int32_t shortcut = 0;
    if (!TryStrToInt(text, shortcut))
      throw EConvertError(FillS(Tr("'%s' is not a valid integer value"), {text}));
    // A missing action gives an entry with an empty command. Its key still counts as handled when
    // pressed.
    entries.push_back({shortcut & 0xFFFF, config->ReadString(QStringLiteral("Action%1").arg(i), QString())});
  }
  fEntries = std::move(entries);
}

// --- local hot keys ------------------------------------------------------------------------------

namespace {

// The one filter on the application's events that hands key presses to the running local
// remotes, in the order they started.
class TLocalHotkeys final : public QObject {
public:
  // Created on first use and never deleted, so remotes that stop late in the program's shutdown
  // can still reach it.
  static TLocalHotkeys& Instance() {
    static TLocalHotkeys* instance = new TLocalHotkeys;
    return *instance;
  }
  // The lock ends before the call to the GUI thread. That thread takes the same mutex in
  // eventFilter, so waiting for it with the mutex held could block both.
  void Add(THotkeyRemote* remote) {
    {
      std::lock_guard lock(mutex_);
      remotes_.push_back(remote);
    }
    // The filter is installed for the first remote and then stays, even when the list is empty
    // again. The flag is touched on the GUI thread only and needs no lock.
    RunOnGuiThread([this] {
      if (installed_) return;
      QCoreApplication::instance()->installEventFilter(this);
      installed_ = true;
    });
  }
  // The filter holds the mutex for its whole pass over the list, so a removal from another thread
  // waits until that pass is over.
  void Remove(THotkeyRemote* remote) {
    std::lock_guard lock(mutex_);
    std::erase(remotes_, remote);
  }

protected:
  // Qt sends ShortcutOverride ahead of the KeyPress for the same key. The first only claims the
  // key, the second runs the commands; returning false lets the event go on to its receiver.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) return false;
    // Only the events sent to a window or a control, not the copies the application gets.
    if (!watched->isWidgetType() && !watched->isWindowType()) return false;
    const int shortcut = ShortcutOfKeyEvent(*static_cast<QKeyEvent*>(event));
    // Unknown keys and lone modifiers pass through here, so an entry with the value 0 is never
    // triggered.
    if (!shortcut) return false;
    std::lock_guard lock(mutex_);
    if (event->type() == QEvent::ShortcutOverride) {
      // Claim the key before the windows' own shortcuts take it; the press then comes here.
      for (THotkeyRemote* remote : remotes_)
        if (remote->Handles(shortcut)) {
          event->accept();
          return true;
        }
      return false;
    }
    bool handled = false;
    // The `|=` does not short-circuit, so a later remote gets the key even after an earlier one
    // handled it.
    for (THotkeyRemote* remote : remotes_) handled |= remote->HandleShortcut(shortcut);
    return handled;
  }

private:
  std::mutex mutex_;
  std::vector<THotkeyRemote*> remotes_;
  bool installed_ = false;
};

}  // namespace

// Stops here because in a base class destructor a virtual call would no longer reach this class's
// StopRemote.
THotkeyRemote::~THotkeyRemote() { StopBeforeDestruction(); }

const TClassInfo& THotkeyRemote::ClassInfo() {
  static const TClassInfo info =
      TClassInfo::Make<THotkeyRemote, TBaseHotkeyRemote>({ClassIDAttribute(QStringLiteral("Hotkeys")),
                                       ClassDescriptionAttribute(QStringLiteral("Hotkeys (local)"))});
  return info;
}

const TPersistentClass& THotkeyRemote::PersistentClass() {
  static const TPersistentClass cls =
      TPersistentClass::Declare<THotkeyRemote>(&TBaseHotkeyRemote::PersistentClass(), [](TFieldTable<THotkeyRemote>&) {});
  return cls;
}

bool THotkeyRemote::Handles(int shortcut) const {
  for (const TEntry& e : fRunning)
    if (e.shortcut == shortcut) return true;
  return false;
}

// Goes on after a match, so two entries with the same combination both run.
bool THotkeyRemote::HandleShortcut(int shortcut) {
  bool handled = false;
  for (const TEntry& e : fRunning) {
    if (e.shortcut != shortcut) continue;
    handled = true;
    ExecuteCommand(e.command);
  }
  return handled;
}

// The copy comes first: once the remote is on the list, the GUI thread may read `fRunning`. Later
// edits of the entries do not touch it.
void THotkeyRemote::StartRemote() {
  fRunning = fEntries;
  TLocalHotkeys::Instance().Add(this);
}

void THotkeyRemote::StopRemote() { TLocalHotkeys::Instance().Remove(this); }

// --- system-wide hot keys ------------------------------------------------------------------------

// Grabs the entries' combinations on the root window of its own X connection and reports their
// presses by entry number; lives on the GUI thread.
class TX11HotkeyRegistrar final : public QObject {
public:
  // Any failure throws, and the destructor does not run for a half-built object, so the connection
  // has to be released here.
  explicit TX11HotkeyRegistrar(TSystemHotkeyRemote& owner) : owner_(owner) {
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty()) {
      const bool wayland = !qgetenv("WAYLAND_DISPLAY").isEmpty();
      throw EMessage(wayland ? Tr("System-wide hot keys need an X11 display; this Wayland session offers none "
                                  "(DISPLAY is not set)")
                             : Tr("System-wide hot keys need an X11 display (DISPLAY is not set)"));
    }
    connection_ = xcb_connect(nullptr, nullptr);
    // xcb_connect reports failure through an error state on the connection it returns, and even
    // such a connection must be disconnected.
    if (!connection_ || xcb_connection_has_error(connection_)) {
      if (connection_) xcb_disconnect(connection_);
      connection_ = nullptr;
      throw EMessage(FillS(Tr("Cannot connect to the X display %s"), {QString::fromLocal8Bit(display)}));
    }
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    // X assigns no fixed modifier bit to Num Lock, so it is looked up. This has to precede the
    // first grab, which uses the mask.
    numLockMask_ = ModifierMaskOf(0xff7f);
    // Lets Qt's event loop watch the X socket, so presses are read without a thread of their own.
    notifier_ = new QSocketNotifier(xcb_get_file_descriptor(connection_), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { ReadEvents(); });
  }
  // The notifier goes before the connection, as disconnecting closes the socket it watches.
  ~TX11HotkeyRegistrar() override {
    Unregister();
    delete notifier_;
    xcb_disconnect(connection_);
  }

  // Grabs every entry; the ones refused are logged with their combination.
  void Register(const std::vector<int>& shortcuts, const QString& caption) {
    // Releases earlier grabs while the old lists still describe them. The new lists then run in
    // parallel, with the entry number as index.
    Unregister();
    shortcuts_ = shortcuts;
    registered_.assign(shortcuts.size(), false);
    codes_.clear();
    for (int shortcut : shortcuts) codes_.push_back(KeyCodeOf(XKeySymOfShortcut(shortcut)));
    for (size_t i = 0; i < shortcuts.size(); ++i) {
      const QString text = ShortcutToText(shortcuts[i]);
      QString problem;
      const xcb_keycode_t code = codes_[i];
      if (!code) {
        problem = Tr("the keyboard has no such key");
      } else if (std::find(shortcuts.begin(), shortcuts.begin() + ptrdiff_t(i), shortcuts[i]) !=
                 shortcuts.begin() + ptrdiff_t(i)) {
        // The X server accepts a repeated grab from the same connection, so duplicates are caught
        // here. Of two F1 entries only the first can be registered.
        problem = Tr("an earlier entry has the same combination");
      } else if (!Grab(code, Modifiers(shortcuts[i]))) {
        problem = Tr("another program holds it");
      } else {
        registered_[i] = true;
      }
      if (!problem.isEmpty())
        LogToInstance(owner_.GetInstance(), lcWarning,
                      FillS(Tr("%s: the system-wide hot key %s could not be registered: %s"),
                            {caption, text.isEmpty() ? QString::number(shortcuts[i]) : text, problem}));
    }
    xcb_flush(connection_);
    // Waiting for the grab replies may already have pulled key events into xcb's queue, where the
    // notifier no longer sees them; they are fetched now.
    ReadEvents();
  }
  // Releases only what was granted, and does nothing harmful on empty lists. The flush matters
  // because ungrab requests have no reply and would stay in the buffer.
  void Unregister() {
    for (size_t i = 0; i < registered_.size(); ++i)
      if (registered_[i]) Ungrab(codes_[i], Modifiers(shortcuts_[i]));
    registered_.clear();
    codes_.clear();
    shortcuts_.clear();
    if (connection_) xcb_flush(connection_);
  }
  const std::vector<bool>& Registered() const { return registered_; }

private:
  static uint16_t Modifiers(int shortcut) {
    uint16_t mods = 0;
    if (shortcut & kShortcutShift) mods |= XCB_MOD_MASK_SHIFT;
    if (shortcut & kShortcutCtrl) mods |= XCB_MOD_MASK_CONTROL;
    if (shortcut & kShortcutAlt) mods |= XCB_MOD_MASK_1;
    return mods;
  }
  // The combination with Caps Lock and Num Lock in every state, so those locks do not matter.
  std::vector<uint16_t> LockVariants(uint16_t mods) const {
    // X compares modifiers exactly, so each lock state needs its own grab. Ctrl is 4, Caps Lock 2;
    // with Num Lock on 16 the variants are 4, 6, 20 and 22.
    std::vector<uint16_t> v{mods, uint16_t(mods | XCB_MOD_MASK_LOCK)};
    if (numLockMask_) {
      v.push_back(uint16_t(mods | numLockMask_));
      v.push_back(uint16_t(mods | numLockMask_ | XCB_MOD_MASK_LOCK));
    }
    return v;
  }
  // All variants or none. The checked request waits for the server's answer; if variant 2 is
  // refused, variants 0 and 1 are released again, so the combination does not work in some lock
  // states only.
  bool Grab(xcb_keycode_t code, uint16_t mods) {
    const std::vector<uint16_t> variants = LockVariants(mods);
    for (size_t v = 0; v < variants.size(); ++v) {
      xcb_void_cookie_t cookie = xcb_grab_key_checked(connection_, 0, root_, variants[v], code,
                                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
      if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
        free(error);
        for (size_t u = 0; u < v; ++u) xcb_ungrab_key(connection_, code, root_, variants[u]);
        return false;
      }
    }
    return true;
  }
  void Ungrab(xcb_keycode_t code, uint16_t mods) {
    // Key code 0 means any key to the X server, so it must not be sent.
    if (!code) return;
    for (uint16_t m : LockVariants(mods)) xcb_ungrab_key(connection_, code, root_, m);
  }
  // Searches the server's current keyboard mapping for a key that carries the symbol. Zero means
  // not found, which is unambiguous because X key codes start at 8.
  xcb_keycode_t KeyCodeOf(unsigned keysym) {
    if (!keysym) return 0;
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(
        connection_, xcb_get_keyboard_mapping(connection_, setup->min_keycode, uint8_t(count)), nullptr);
    if (!reply) return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
    // The symbols form one row per key code. With 4 per key and a lowest code of 8, index 9 is row
    // 2, column 1, and so key code 10.
    const int per = reply->keysyms_per_keycode;
    xcb_keycode_t found = 0;
    // The unshifted symbol first, so "1" is the key of "1", not of a shifted "1" elsewhere.
    for (int column = 0; column < std::min(per, 2) && !found; ++column)
      for (int k = 0; k < count; ++k)
        if (syms[k * per + column] == keysym) {
          found = xcb_keycode_t(setup->min_keycode + k);
          break;
        }
    free(reply);
    return found;
  }
  // Finds the modifier a key is attached to. The mapping has eight rows of equal length and row m
  // stands for bit m: a key in row 4 gives 16. Zero means that the key is no modifier.
  uint16_t ModifierMaskOf(unsigned keysym) {
    const xcb_keycode_t code = KeyCodeOf(keysym);
    if (!code) return 0;
    xcb_get_modifier_mapping_reply_t* reply =
        xcb_get_modifier_mapping_reply(connection_, xcb_get_modifier_mapping(connection_), nullptr);
    if (!reply) return 0;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply);
    uint16_t mask = 0;
    for (int m = 0; m < 8 && !mask; ++m)
      for (int k = 0; k < reply->keycodes_per_modifier; ++k)
        if (codes[m * reply->keycodes_per_modifier + k] == code) {
          mask = uint16_t(1u << m);
          break;
        }
    free(reply);
    return mask;
  }
  void ReadEvents() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
      // The top bit only marks events sent by another client; masking it off leaves the event
      // type.
      if ((event->response_type & 0x7F) == XCB_KEY_PRESS) {
        const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
        // The state also holds the locks and mouse buttons, which must not affect the comparison:
        // Ctrl with Caps Lock and Num Lock on 16 is 22 and is reduced to 4.
        const uint16_t mods =
            press->state & (XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1);
        for (size_t i = 0; i < registered_.size(); ++i)
          if (registered_[i] && Modifiers(shortcuts_[i]) == mods && codes_[i] == press->detail) {
            owner_.Pressed(int(i));
            break;
          }
      }
      // xcb hands over each event as allocated memory that the caller must free.
      free(event);
    }
  }

  // The owner holds this registrar and destroys it on stopping, so the reference stays valid.
  TSystemHotkeyRemote& owner_;
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = 0;
  // Zero when Num Lock is attached to no modifier; LockVariants then covers Caps Lock alone.
  uint16_t numLockMask_ = 0;
  QSocketNotifier* notifier_ = nullptr;
  std::vector<int> shortcuts_;
  std::vector<xcb_keycode_t> codes_;
  std::vector<bool> registered_;
};

// As with the local kind, the stop must happen while this class's StopRemote can still be called.
TSystemHotkeyRemote::~TSystemHotkeyRemote() { StopBeforeDestruction(); }

const TClassInfo& TSystemHotkeyRemote::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TSystemHotkeyRemote, TBaseHotkeyRemote>(
      {ClassIDAttribute(QStringLiteral("SystemHotkeys")),
       ClassDescriptionAttribute(QStringLiteral("Hotkeys (system-wide)"))});
  return info;
}

const TPersistentClass& TSystemHotkeyRemote::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TSystemHotkeyRemote>(
      &TBaseHotkeyRemote::PersistentClass(), [](TFieldTable<TSystemHotkeyRemote>&) {});
  return cls;
}

std::unique_ptr<TMessageQueue> TSystemHotkeyRemote::CreateMessageQueue() {
  IMessageDispatcher* dispatcher = GetMessageDispatcher();
  if (!dispatcher) return nullptr;
  return std::make_unique<TVCLMessageQueue>(*dispatcher, ClassName());
}

// The registrar is replaced on the GUI thread, so its list is copied there. The result is empty
// when none exists, as after a stop.
std::vector<bool> TSystemHotkeyRemote::Registered() {
  std::vector<bool> result;
  RunOnGuiThread([&] {
    if (fRegistrar) result = fRegistrar->Registered();
  });
  return result;
}

// Takes the shortcuts, commands and caption before switching threads. Both lists follow the entry
// order, so a number from the registrar selects the right command.
void TSystemHotkeyRemote::StartRemote() {
  std::vector<int> shortcuts;
  QStringList actions;
  for (const TEntry& e : fEntries) {
    shortcuts.push_back(e.shortcut);
    actions << e.command;
  }
  const QString caption = GetCaption();
  RunOnGuiThread([&] {
    // The old registrar goes first, because its grabs belong to another X connection and would
    // make the server refuse the same combinations.
    fRegistrar.reset();
    // Set before registering, since Register already reads pending events and may call Pressed.
    fActions = actions;
    auto registrar = std::make_unique<TX11HotkeyRegistrar>(*this);
    registrar->Register(shortcuts, caption);
    // Kept only once set up; if the constructor or Register throws, `fRegistrar` stays empty.
    fRegistrar = std::move(registrar);
  });
}

// Destroying the registrar releases the grabs and its notifier, which belongs to the GUI thread.
void TSystemHotkeyRemote::StopRemote() {
  RunOnGuiThread([&] {
    fRegistrar.reset();
    fActions.clear();
  });
}

// Called by the registrar on the GUI thread. Refused entries keep their place in `fActions`, so
// the numbers do not shift.
void TSystemHotkeyRemote::Pressed(int number) {
  if (number >= 0 && number < fActions.size()) ExecuteCommand(fActions[number]);
}

}  // namespace velora
