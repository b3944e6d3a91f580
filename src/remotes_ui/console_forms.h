// The configuration forms of the mixing consoles that drive players and the cart wall (Brenvo,
// Tessik/Dovrane). Both work on copies of the per-player and LED settings, shown on the pages
// "Players", "Cartwall", "Switches" and "Advanced", and write everything back on save.
#pragma once

#include <QStringList>
#include <functional>
#include <vector>

#include "gui/config_form.h"
#include "remotes/brenvo_types.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QTabBar;
class QTabWidget;
class QTableWidget;
class QTableWidgetItem;

namespace velora {

class TEnumInfo;

// What the console forms share: the pages but "Advanced", which each kind adds itself.
class TConsoleRemoteConfigForm : public TBaseConfigForm {
public:
  // The LED tree's columns.
  enum { kStateColumn, kColorColumn, kBlinkColumn, kBlinkColorColumn, kSpeedColumn };

  // What differs between the consoles' pages.
  struct TLayout {
    const TEnumInfo* options;   // the player options
    QStringList channels;       // "none" first; the index is the channel
    QStringList colors;         // the console's colours, by code
    QString switchHeader;       // the first column of the switch table
    QStringList switches;       // a row each
    bool cartwallChannel;       // the cart wall has a channel of its own
  };
  // A player's channel and options in the form's copy.
  struct TPlayerEntry {
    int channel = 0;
    uint32_t options = 0;  // bits of the options' members
  };

protected:
  TConsoleRemoteConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object, void* data,
                           const TClassInfo& info, const TLayout& layout);

  // The working copies, filled by the kind's DoLoad before ShowSettings.
  std::vector<std::vector<TPlayerEntry>> fPlayers;
  std::vector<TBrenvoLEDConfig> fLEDs;  // one per player state
  // Into the controls: players, LEDs, the switches' commands; and back after the edits end.
  void ShowSettings(const QStringList& on, const QStringList& off);
  void EndEdits();
  TBrenvoLEDConfig LEDRow(int iRow) const;
  QString SwitchCommand(int iRow, bool iOn) const;
  static bool Configurable(TPlayerState state);

  QTabWidget* pages_;
  QCheckBox* cbCartwallEnabled_;
  QComboBox* cbCartwallButtons_;
  QComboBox* cbCartwallUSBChannel_ = nullptr;  // with a channel of its own only
  QTableWidget* tvSwitches_;

private:
  void ShowPlaylist();
  void ShowPlayer();
  void TakePlayer();
  TPlayerEntry* SelectedPlayer();

  const TEnumInfo& fOptions;
  bool fShowing = false;
  std::function<void(QTableWidgetItem*, int)> fShowColor, fShowSpeed;
  QTabBar* tbPlaylists_;
  QTabBar* tbPlayers_;
  QComboBox* cbUSBChannel_;
  QListWidget* clbOptions_;
  QTableWidget* tvColors_;
};

class TBrenvoRemoteConfigForm : public TConsoleRemoteConfigForm {
public:
  TBrenvoRemoteConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object, void* data,
                          const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  QComboBox* cbReadMode_;
  QLineEdit* edReadTimeout_;
  QCheckBox* cbEnableLogging_;
};

// For the Tessik and the Dovrane: the channels and switches of the remote's model.
class TTessikRemoteConfigForm : public TConsoleRemoteConfigForm {
public:
  TTessikRemoteConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object, void* data,
                          const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  QLineEdit* edHost_;
  QLineEdit* edSendPort_;
  QLineEdit* edReceivePort_;
};

}  // namespace velora
