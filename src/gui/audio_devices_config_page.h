// The page that assigns the system's logical audio channels (each player's playback and PFL
// output, the cart wall, pre-listening, recorders...) to real output and input devices. The
// channels form a tree by their readable paths; the second column shows the device each one
// resolves to, inherited ones in grey italics. The page edits its own copy of the assignment and
// hands it to the running configuration only when the host saves.
#pragma once

#include <array>
#include <functional>

#include "application/audio_device_config.h"
#include "gui/config_page_form.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace velora {

class IAudioSource;

class TAudioDevicesConfigPageForm : public TBaseConfigPageForm {
 public:
  TAudioDevicesConfigPageForm(QWidget* owner, Ref<IInstanceData> instance, bool runtime);
  ~TAudioDevicesConfigPageForm() override;
  static const TClassInfo& ClassInfo();
  static QString GetPath();

  // Whether a device passes a node's filter interface. The device kinds' own interfaces are
  // known; a module with devices of a further interface registers its test here. A node whose
  // filter nobody knows offers every device of its type.
  using TDeviceFilter = std::function<bool(const Ref<IAudioDevice>&)>;
  static void RegisterDeviceFilter(const QString& interfaceID, TDeviceFilter filter);
  static bool DevicePassesFilter(const Ref<IAudioDevice>& device, const QString& interfaceID);

  void Save() override;
  void SavePermanently() override;
  // Gives the running configuration back the assignment Save replaced.
  void RevertSave() override;
  void HandleMessage(const Ref<IBaseMessage>& message) override;

  // The tool bar's buttons: an ini file's "Playback" and "Recording" sections.
  void LoadFromFile(const QString& fileName);
  void SaveToFile(const QString& fileName);
  void LoadClick();
  void SaveClick();
  void PlayTestSound();

  QTreeWidget* Tree() const { return vstConfig; }
  // The page's working copy of a type's assignment (node ID=device ID).
  const Ref<IStrings>& Assignment(TAudioDeviceType type) const {
    return fTypes[size_t(type)].Assignment;
  }
  // The tree row of a node, nullptr when it has none.
  QTreeWidgetItem* NodeItem(TAudioDeviceType type, const QString& id) const;
  const Ref<IAudioSource>& TestSource() const { return fTestSource; }
  // Sets the node's own device (empty: none, so it inherits), then re-resolves and repaints.
  void AssignDevice(TAudioDeviceType type, const QString& nodeID, const QString& deviceID);
  // The devices the node's editor offers after "(not set)", in device-list order.
  std::vector<Ref<IAudioDevice>> OfferedDevices(TAudioDeviceType type, const QString& nodeID) const;

 private:
  void ReloadDeviceNodes();
  void UpdateCaches();
  void RefreshCells();
  void UpdateButtons();
  // Takes the running configuration's nodes again (players added while the dialog is open).
  void RefreshNodes();

  std::array<TDeviceTypeInfo, 2> fTypes;
  Ref<IAudioDeviceConfig> fConfig;
  Ref<IAudioSource> fTestSource;
  std::array<Ref<IStrings>, 2> fApplied;
  QTreeWidget* vstConfig;
  QAction* tbLoad;
  QAction* tbSave;
  QAction* tbTestSound;
};

}  // namespace velora
