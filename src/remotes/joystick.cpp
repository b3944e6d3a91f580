/*
 * Turns button presses of a game controller into commands, reading Linux input event devices
 * through libevdev and plain system calls. The joystick system lists and opens devices, a
 * TJoystickController keeps the button state of one open device, and the remote polls it on a
 * thread and runs the command for each change. When reading fails, the controller is dropped and
 * the same thread looks for its GUID until it can be opened again. The thread works on copies of
 * the settings made at the start.
 */
#include "remotes/joystick.h"

#include <QCryptographicHash>
#include <QDir>
#include <QUuid>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <linux/input.h>
#include <unistd.h>

#include <algorithm>

#include "application/standard_actions.h"
#include "application/text_format.h"
#include "framework/error_log.h"
#include "framework/exception.h"
#include "framework/threads.h"
#include "framework/translate.h"

namespace velora {

namespace {

// A device counts as a game controller when it has a joystick or gamepad button.
bool IsGameController(libevdev* device) {
  for (int code = BTN_JOYSTICK; code < BTN_DIGI; ++code)
    if (libevdev_has_event_code(device, EV_KEY, unsigned(code))) return true;
  return false;
}

class TEvdevJoystickSystem final : public IJoystickSystem {
public:
  std::vector<TJoystickDescription> Devices() override {
    std::vector<TJoystickDescription> result;
    QDir input(QStringLiteral("/dev/input"));
    // Device nodes are not regular files, and Qt lists them only with the System filter.
    QStringList names = input.entryList({QStringLiteral("event*")}, QDir::System);
    // Sorted by the number after "event", since by text event10 would come before event2. The
    // order matters: a remote without a GUID takes the first device.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
      return a.mid(5).toInt() < b.mid(5).toInt();
    });
    for (const QString& name : names) {
      const QString path = input.filePath(name);
      // Nodes this process may not read are passed over. Non-blocking mode keeps the calls here
      // from waiting for input.
      const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) continue;
      libevdev* device = nullptr;
      if (libevdev_new_from_fd(fd, &device) == 0 && IsGameController(device)) {
        TJoystickDescription d;
        d.path = path;
        d.name = QString::fromUtf8(libevdev_get_name(device));
        // Going up through the codes leaves the list sorted, which the binary search in ButtonOf
        // needs. A code's place in the list is its button number.
        for (int code = BTN_MISC; code <= KEY_MAX; ++code)
          if (libevdev_has_event_code(device, EV_KEY, unsigned(code))) d.buttons.push_back(code);
        // The same controller keeps its GUID when plugged in again: made from what identifies it.
        const QByteArray identity = QStringLiteral("%1:%2:%3:%4:%5:%6")
                                        .arg(libevdev_get_id_bustype(device))
                                        .arg(libevdev_get_id_vendor(device))
                                        .arg(libevdev_get_id_product(device))
                                        .arg(libevdev_get_id_version(device))
                                        .arg(QString::fromUtf8(libevdev_get_uniq(device)))
                                        .arg(d.name)
                                        .toUtf8();
        // A version 5 UUID is a hash of its input, so the same identity string gives the same GUID
        // whatever event number the device has. Braces and capitals fix the form in which GUIDs
        // are stored and compared.
        d.guid = QUuid::createUuidV5(QUuid(), identity).toString(QUuid::WithBraces).toUpper();
        result.push_back(std::move(d));
      }
      // The pointer is still null when libevdev could not take the descriptor. libevdev does not
      // close the descriptor, so that is done separately.
      if (device) libevdev_free(device);
      ::close(fd);
    }
    return result;
  }
  // Returns -1 with errno set on failure, from which the controller makes its message. Poll
  // depends on the non-blocking mode: it reads until nothing is left, and a blocking read would
  // hold the thread there.
  int Open(const TJoystickDescription& iDevice) override {
    return ::open(iDevice.path.toLocal8Bit().constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  }
  // The kernel fills a bitmap with one bit per key code; code 304 is bit 0 of byte 38. When the
  // request fails the list is empty, so callers see all buttons as released.
  std::vector<int> HeldKeys(int iDescriptor) override {
    unsigned char bits[KEY_MAX / 8 + 1] = {};
    std::vector<int> held;
    if (::ioctl(iDescriptor, EVIOCGKEY(sizeof bits), bits) < 0) return held;
    for (int code = 0; code <= KEY_MAX; ++code)
      if (bits[code / 8] & (1 << (code % 8))) held.push_back(code);
    return held;
  }
};

// Only a pointer is kept, so an installed system must outlive its use here; null selects the
// built-in one.
std::atomic<IJoystickSystem*> gJoystickSystem{nullptr};

}  // namespace

IJoystickSystem& JoystickSystem() {
  static TEvdevJoystickSystem evdev;
  IJoystickSystem* installed = gJoystickSystem.load();
  return installed ? *installed : evdev;
}

void SetJoystickSystem(IJoystickSystem* iSystem) { gJoystickSystem.store(iSystem); }

// --- controller ----------------------------------------------------------------------------------

TJoystickController::TJoystickController(const TJoystickDescription& iDevice)
    : fDevice(iDevice),
      fPending(iDevice.buttons.size()),
      fReported(iDevice.buttons.size()),
      fPolled(iDevice.buttons.size()) {
  // All three button states start as released: the one being built from events, the last complete
  // one, and the one the last poll returned.
  fDescriptor = JoystickSystem().Open(fDevice);
  if (fDescriptor < 0) throw EMessage(QStringLiteral("Create: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
  // Buttons held at the start count as pressed since the (all released) state before.
  ApplyHeldKeys();
}

TJoystickController::~TJoystickController() {
  if (fDescriptor >= 0) ::close(fDescriptor);
}

// Translates a key code into its place in the sorted button list, or -1 when the device has no
// such button. With the codes 288, 289 and 291, code 291 gives 2 and code 290 gives -1.
int TJoystickController::ButtonOf(int code) const {
  const auto it = std::lower_bound(fDevice.buttons.begin(), fDevice.buttons.end(), code);
  return it != fDevice.buttons.end() && *it == code ? int(it - fDevice.buttons.begin()) : -1;
}

// Replaces the pending and the reported state with what the device says is held now. fPolled is
// left alone, so the next Poll returns any difference as ordinary changes.
void TJoystickController::ApplyHeldKeys() {
  std::fill(fPending.begin(), fPending.end(), false);
  for (int code : JoystickSystem().HeldKeys(fDescriptor))
    if (const int button = ButtonOf(code); button >= 0) fPending[size_t(button)] = true;
  fReported = fPending;
}

// Drains the waiting events and returns the buttons whose state differs from the previous poll, in
// button order rather than in order of time. A button pressed and released between two polls ends
// where it began and gives no change. Raises when the device cannot be read any more.
std::vector<TJoystickController::TChange> TJoystickController::Poll() {
  input_event events[64];
  for (;;) {
    const ssize_t n = ::read(fDescriptor, events, sizeof events);
    // EAGAIN means the queue is empty. After an interrupted read the remaining events stay queued
    // for the next poll.
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) break;
    if (n < 0) throw EMessage(QString::fromLocal8Bit(std::strerror(errno)));
    if (n == 0) throw EMessage(QStringLiteral("the device is gone"));
    for (size_t i = 0; i < size_t(n) / sizeof(input_event); ++i) {
      const input_event& e = events[i];
      if (e.type == EV_SYN && e.code == SYN_DROPPED) {
        // Records were lost: what follows up to the next report is incomplete.
        fDropping = true;
      } else if (e.type == EV_SYN && e.code == SYN_REPORT) {
        if (fDropping) {
          // The state is read again from the device rather than pieced together.
          fDropping = false;
          ApplyHeldKeys();
        } else {
          // Key events become visible only with the report that closes their group, so a group
          // split between two reads or polls is not seen half done.
          fReported = fPending;
        }
      } else if (e.type == EV_KEY && !fDropping) {
        // Value 1 is a press, 0 a release and 2 an automatic repeat, which changes nothing. While
        // records are being dropped, key events are skipped.
        if (const int button = ButtonOf(e.code); button >= 0 && e.value != 2) fPending[size_t(button)] = e.value != 0;
      }
    }
    // A read that does not fill the buffer has emptied the queue, which saves another call just to
    // get EAGAIN.
    if (size_t(n) < sizeof events) break;
  }
  std::vector<TChange> changes;
  for (size_t b = 0; b < fReported.size(); ++b)
    if (fReported[b] != fPolled[b]) changes.push_back({int(b), bool(fReported[b])});
  fPolled = fReported;
  return changes;
}

// --- remote --------------------------------------------------------------------------------------

namespace {
// Between two tries to open a controller that could not be read.
constexpr uint32_t kReopenIntervalMs = 2000;
}  // namespace

// Everything the polling thread works on. The thread is declared last and so destroyed first,
// while the controller and the commands it uses still exist.
struct TJoystickRemote::TPoller {
  TJoystickDescription device;
  std::unique_ptr<TJoystickController> controller;
  TButtonCommands commands;
  uint32_t interval = 10;
  bool failed = false;  // a read error was logged; the device is being opened again
  std::unique_ptr<TSimpleThread> thread;
};

TJoystickRemote::TJoystickRemote(Ref<IInstanceData> instance) : TBaseRemote(std::move(instance)) {}

// Stops here, while the poller still exists and a virtual call still reaches this class's
// StopRemote.
TJoystickRemote::~TJoystickRemote() { StopBeforeDestruction(); }

const TClassInfo& TJoystickRemote::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TJoystickRemote>(
      {ClassIDAttribute(QStringLiteral("Joystick")), ClassDescriptionAttribute(QStringLiteral("Joystick/Gamepad"))});
  return info;
}

const TPersistentClass& TJoystickRemote::PersistentClass() {
  static const TPersistentClass cls =
      TPersistentClass::Declare<TJoystickRemote>(&TBaseRemote::PersistentClass(), [](TFieldTable<TJoystickRemote>& f) {
        f.String(QStringLiteral("JoystickID"), &TJoystickRemote::fGUID);
        f.Integer(QStringLiteral("PollInterval"), &TJoystickRemote::fPollInterval, 10);
      });
  return cls;
}

QString TJoystickRemote::GetGUID() { return GetLocked(fGUID); }
void TJoystickRemote::SetGUID(const QString& iValue) { ChangeSetting(fGUID, iValue); }
int TJoystickRemote::GetPollInterval() { return GetLocked(fPollInterval); }

IJoystickRemote::TButtonCommands TJoystickRemote::GetCommands() {
  TReadScope read(*this);
  return fCommands;
}

void TJoystickRemote::SetCommands(const TButtonCommands& iValue) { ChangeSetting(fCommands, iValue); }

// An empty GUID matches the first device, the same choice StartRemote makes. The name is empty
// when the controller is not attached.
QString TJoystickRemote::GetProductName() {
  const QString guid = GetGUID();
  for (const TJoystickDescription& d : JoystickSystem().Devices())
    if (guid.isEmpty() || d.guid.compare(guid, Qt::CaseInsensitive) == 0) return d.name;
  return QString();
}

// The name is not stored: it is looked up among the attached devices and the GUID of the first
// match is set. Without a match it raises and leaves the setting as it was.
void TJoystickRemote::SetProductName(const QString& iValue) {
  for (const TJoystickDescription& d : JoystickSystem().Devices())
    if (d.name == iValue) {
      SetGUID(d.guid);
      return;
    }
  throw EMessage(FillS(Tr("No attached joystick is named \"%s\""), {iValue}));
}

// In a button's pair of commands, index 0 is the release and index 1 the press; PollOnce and the
// configuration methods depend on the same order.
QStringList TJoystickRemote::GetButtonUp() {
  TReadScope read(*this);
  QStringList lines;
  for (const auto& button : fCommands) lines << button[0];
  return lines;
}

QStringList TJoystickRemote::GetButtonDown() {
  TReadScope read(*this);
  QStringList lines;
  for (const auto& button : fCommands) lines << button[1];
  return lines;
}

Ref<IConfigValues> TJoystickRemote::DoGetConfig() {
  Ref<IConfigValues> values = TBaseRemote::DoGetConfig();
  // Stored names count from 1, so the press command of button 0 is "Down1". Empty commands are not
  // written, and DoSetConfig reads a missing entry as empty.
  for (int b = 0; b < kButtons; ++b) {
    if (!fCommands[size_t(b)][1].isEmpty()) values->WriteString(QStringLiteral("Down%1").arg(b + 1), fCommands[size_t(b)][1]);
    if (!fCommands[size_t(b)][0].isEmpty()) values->WriteString(QStringLiteral("Up%1").arg(b + 1), fCommands[size_t(b)][0]);
  }
  return values;
}

void TJoystickRemote::DoSetConfig(const Ref<IConfigValues>& config) {
  TBaseRemote::DoSetConfig(config);
  for (int b = 0; b < kButtons; ++b) {
    fCommands[size_t(b)][1] = config->ReadString(QStringLiteral("Down%1").arg(b + 1), QString());
    fCommands[size_t(b)][0] = config->ReadString(QStringLiteral("Up%1").arg(b + 1), QString());
  }
}

// Each failure raises before fPoller is set, so a failed start leaves no poller and no thread
// behind.
void TJoystickRemote::StartRemote() {
  const std::vector<TJoystickDescription> devices = JoystickSystem().Devices();
  auto poller = std::make_unique<TPoller>();
  if (fGUID.isEmpty()) {
    if (devices.empty()) throw EMessage(QStringLiteral("No joystick found"));
    poller->device = devices.front();
  } else {
    // Checked apart from the search, so that a malformed GUID gets a different message from a
    // controller that is not attached.
    if (QUuid::fromString(fGUID).isNull()) throw EMessage(QStringLiteral("Invalid GUID: %1").arg(fGUID));
    const auto it = std::find_if(devices.begin(), devices.end(),
                                 [&](const TJoystickDescription& d) { return d.guid.compare(fGUID, Qt::CaseInsensitive) == 0; });
    if (it == devices.end()) throw EMessage(QStringLiteral("Create: no attached controller has the GUID %1").arg(fGUID));
    poller->device = *it;
  }
  poller->controller = std::make_unique<TJoystickController>(poller->device);
  poller->commands = fCommands;
  // At least 1 ms. A negative setting would otherwise turn into a huge unsigned wait: -5 would
  // become 4294967291.
  poller->interval = uint32_t(std::max(1, fPollInterval));
  // Moving the unique_ptr into fPoller does not move the object, so the thread's pointer stays
  // valid.
  TPoller* p = poller.get();
  poller->thread = std::make_unique<TSimpleThread>(
      true,
      [this, p](TThreadControl& thread) {
        while (!thread.Terminated()) {
          // Waits first and polls afterwards, with the longer pause while the controller is lost.
          // The second check keeps a stop seen during the wait from being followed by one more
          // poll.
          thread.WaitForEvent(p->failed ? kReopenIntervalMs : p->interval);
          if (!thread.Terminated()) PollOnce(*p);
        }
      },
      QStringLiteral("JoystickPoll"));
  fPoller = std::move(poller);
  fPoller->thread->Start();
}

// Destroying the poller ends the thread first and then closes the controller.
void TJoystickRemote::StopRemote() { fPoller.reset(); }

// One round on the polling thread: reopen the controller if it was lost, then run the commands for
// the changes since the last round. After a reopening it polls at once, and buttons already held
// count as pressed because the new controller starts from all released.
void TJoystickRemote::PollOnce(TPoller& p) {
  if (p.failed) {
    // The device went away: it is looked for by its GUID until it is back.
    for (const TJoystickDescription& d : JoystickSystem().Devices()) {
      if (d.guid != p.device.guid) continue;
      try {
        p.controller = std::make_unique<TJoystickController>(d);
        // The controller may have come back under another event path, so the whole description is
        // replaced.
        p.device = d;
        p.failed = false;
      } catch (const std::exception&) {
      }
      break;
    }
    // Not found or not opened: nothing is logged again, and the next try follows after the reopen
    // interval.
    if (p.failed) return;
  }
  try {
    for (const TJoystickController::TChange& change : p.controller->Poll())
      ExecuteCommand(p.commands[size_t(change.button)][change.pressed ? 1 : 0]);
  } catch (const std::exception& error) {
    // The flag turns the following rounds into attempts to reopen, so one loss is logged once.
    // Dropping the controller closes its descriptor.
    p.failed = true;
    p.controller.reset();
    LogToInstance(GetInstance(), lcError,
                  QStringLiteral("%1: the controller could not be read: %2; it is looked for again")
                      .arg(GetDescription(), ErrorText(error)));
  }
}

}  // namespace velora
