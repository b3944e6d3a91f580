// Game controllers (joysticks, pads, button boxes) as remotes. The controller layer keeps apart
// what is found out about a device (name, IDs, its buttons and the buttons held now, by ioctl)
// from the events it sends (struct input_event records read from a descriptor), so that the
// remote can be driven by any descriptor that delivers those records.
#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <memory>
#include <vector>

#include "remotes/base_remote.h"

namespace velora {

// One attached controller as discovery describes it.
struct TJoystickDescription {
  QString guid;  // in braces; stays the same for the device across re-plugs
  QString name;
  QString path;
  std::vector<int> buttons;  // the key codes of its buttons in code order: button n is buttons[n]
};

class IJoystickSystem {
public:
  virtual ~IJoystickSystem() = default;
  virtual std::vector<TJoystickDescription> Devices() = 0;
  // A non-blocking descriptor that delivers the device's input_event records; -1 (errno set)
  // when it cannot be opened. The caller closes it.
  virtual int Open(const TJoystickDescription& iDevice) = 0;
  // The key codes held down now.
  virtual std::vector<int> HeldKeys(int iDescriptor) = 0;
};

// The system's controllers (evdev on /dev/input/event*), unless a test installed another layer.
IJoystickSystem& JoystickSystem();
void SetJoystickSystem(IJoystickSystem* iSystem);

// One open controller: Poll reads every record that arrived and reports the buttons whose state
// differs from the last poll. A press and release between two polls thus reports nothing.
class TJoystickController {
public:
  // "Create: <reason>" when the device cannot be opened.
  explicit TJoystickController(const TJoystickDescription& iDevice);
  ~TJoystickController();
  TJoystickController(const TJoystickController&) = delete;
  TJoystickController& operator=(const TJoystickController&) = delete;

  struct TChange {
    int button;  // from 0
    bool pressed;
  };
  // Raises when the device cannot be read (unplugged).
  std::vector<TChange> Poll();
  int ButtonCount() const { return int(fDevice.buttons.size()); }

private:
  void ApplyHeldKeys();
  int ButtonOf(int code) const;

  TJoystickDescription fDevice;
  int fDescriptor = -1;
  std::vector<bool> fPending;   // the state as of the records read so far
  std::vector<bool> fReported;  // the state at the end of the last report (SYN_REPORT)
  std::vector<bool> fPolled;    // the state at the last poll
  bool fDropping = false;       // after SYN_DROPPED: records are ignored until the next report
};

class IJoystickRemote : public virtual IInterface {
public:
  static constexpr const char* IID = "{53EF0978-2723-4057-AB2B-93A77C4FBB31}";
  static constexpr int kButtons = 256;
  // Per button: the command when released (0) and pressed (1).
  using TButtonCommands = std::array<std::array<QString, 2>, kButtons>;
  virtual QString GetGUID() = 0;
  virtual void SetGUID(const QString& iValue) = 0;
  virtual TButtonCommands GetCommands() = 0;
  virtual void SetCommands(const TButtonCommands& iValue) = 0;
  // The product name of the controller the remote uses (the one its GUID names, or the first
  // attached for none); empty while that controller is not attached.
  virtual QString GetProductName() = 0;
  // Chooses the first attached controller of that product name (its GUID is stored); raises when
  // none is attached.
  virtual void SetProductName(const QString& iValue) = 0;
  // The command lines of the 256 buttons, button index n at line n: when released, when pressed.
  virtual QStringList GetButtonUp() = 0;
  virtual QStringList GetButtonDown() = 0;
};

class TJoystickRemote final : public TBaseRemote, public virtual IJoystickRemote {
public:
  explicit TJoystickRemote(Ref<IInstanceData> instance);
  ~TJoystickRemote() override;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  QString GetGUID() override;
  void SetGUID(const QString& iValue) override;
  TButtonCommands GetCommands() override;
  void SetCommands(const TButtonCommands& iValue) override;
  QString GetProductName() override;
  void SetProductName(const QString& iValue) override;
  QStringList GetButtonUp() override;
  QStringList GetButtonDown() override;
  int GetPollInterval();

protected:
  Ref<IConfigValues> DoGetConfig() override;
  void DoSetConfig(const Ref<IConfigValues>& config) override;
  void StartRemote() override;
  void StopRemote() override;

private:
  struct TPoller;
  void PollOnce(TPoller& poller);

  QString fGUID;
  TButtonCommands fCommands;
  int32_t fPollInterval = 10;
  std::unique_ptr<TPoller> fPoller;
};

}  // namespace velora
