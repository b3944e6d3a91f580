// The configuration forms of the mixing consoles that drive players and the cart wall (Brenvo).
// The form works on copies of the per-player and LED settings and writes everything back on save.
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
class QTableWidget;
class QTableWidgetItem;

namespace velora {

class TBrenvoRemoteConfigForm : public TBaseConfigForm {
public:
  TBrenvoRemoteConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object, void* data,
                          const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();

  // The LED tree's columns.
  enum { kStateColumn, kColorColumn, kBlinkColumn, kBlinkColorColumn, kSpeedColumn };

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  // The players of the selected playlist as tabs, the first one selected.
  void ShowPlaylist();
  // The selected player's channel and options into the controls, and back into the copy.
  void ShowPlayer();
  void TakePlayer();
  TBrenvoPlayerConfig* SelectedPlayer();
  void ShowLEDs();
  TBrenvoLEDConfig LEDRow(int iRow) const;

  std::vector<std::vector<TBrenvoPlayerConfig>> fPlayerConfig;
  std::vector<TBrenvoLEDConfig> fLEDConfig;  // one per player state
  bool fShowing = false;
  // Show a colour or speed (its position in the caption list) in a cell of the LED tree.
  std::function<void(QTableWidgetItem*, int)> fShowColor, fShowSpeed;

  QTabBar* tbPlaylists_;
  QTabBar* tbPlayers_;
  QComboBox* cbUSBChannel_;
  QListWidget* clbOptions_;
  QCheckBox* cbCartwallEnabled_;
  QComboBox* cbCartwallButtons_;
  QTableWidget* tvColors_;
  QTableWidget* tvSwitches_;
  QComboBox* cbReadMode_;
  QLineEdit* edReadTimeout_;
  QCheckBox* cbEnableLogging_;
};

}  // namespace velora
