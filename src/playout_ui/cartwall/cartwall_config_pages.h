// The cart wall's four pages of the configuration dialog (not shown by the control panel while the
// playout runs): "General" (enabling, grid size, numbering, start mode, EOF warning, fade length,
// time formats, window placement), "Options" (the cart wall's options and the display options of
// the cart players' progress bars, peak meters and waveforms), "Favorites" (favourite page files
// and folders) and "Colors" (colour mode and the players' colours, read through the cart wall
// skin). The cart wall control, its module and windows read these settings when they are made.
#pragma once

#include <QFrame>
#include <QListWidget>
#include <functional>
#include <vector>

#include "application/module.h"
#include "framework/color.h"
#include "gui/config_page_form.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSlider;
class QSpinBox;

namespace velora {

class TCartwallGeneralConfigPageForm : public TBaseConfigPageForm {
 public:
  TCartwallGeneralConfigPageForm(QWidget* owner, Ref<IInstanceData> instance, bool runtime);
  static const TClassInfo& ClassInfo();
  static QString GetPath();
  void SavePermanently() override;

 private:
  // Shows the player count of the grid and has the cart wall module (when loaded) register the
  // device nodes of that many carts, so that the audio devices page lists them.
  void UpdatePlayerCount();

  QCheckBox* cbEnabled;
  QSpinBox* udEOFWarning;
  QSpinBox* udFadeDuration;
  QComboBox* cbTimeFormatRemain;
  QComboBox* cbTimeFormatRamp;
  QComboBox* cbNumbering;
  QComboBox* cbDefaultOnAirMode;
  QComboBox* cbPosition;
  QListWidget* clbWindowOptions;
  QSpinBox* udPlayerCountX;
  QSpinBox* udPlayerCountY;
  QLabel* lblPlayerCount;
  int fRegisteredCount = -1;
};

class TCartwallOptionsConfigPageForm : public TBaseConfigPageForm {
 public:
  TCartwallOptionsConfigPageForm(QWidget* owner, Ref<IInstanceData> instance, bool runtime);
  static const TClassInfo& ClassInfo();
  static QString GetPath();
  void SavePermanently() override;

 private:
  QListWidget* clbCartwallControlOptions;
  QListWidget* clbProgressBarOptions;
  QListWidget* clbPeakmeterOptions;
  QListWidget* clbWaveformOptions;
};

// The favourites list: entries are reordered by dragging one onto another, which swaps the two.
// Drags are taken only from the list itself; the drag data names the list that made it.
class TCartwallFavoritesList : public QListWidget {
 public:
  explicit TCartwallFavoritesList(QWidget* parent);
  // The drag data of the selected entries, as a drag from this list carries it.
  QMimeData* CreateDragData() const;
  QListWidgetItem* RememberedItem() const { return fDragItem; }

 protected:
  QMimeData* mimeData(const QList<QListWidgetItem*>& items) const override;
  void mousePressEvent(QMouseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  bool FromThisList(const QMimeData* data) const;
  QListWidgetItem* fDragItem = nullptr;
};

class TCartwallFavoritesConfigPageForm : public TBaseConfigPageForm {
 public:
  TCartwallFavoritesConfigPageForm(QWidget* owner, Ref<IInstanceData> instance, bool runtime);
  static const TClassInfo& ClassInfo();
  static QString GetPath();
  void SavePermanently() override;

 private:
  void AddPageClick();
  void AddFolderClick();

  TCartwallFavoritesList* lbCartwallFavorites;
};

// A colour swatch; a left click runs OnClick (the pages open the colour dialog there).
class TColorShape : public QFrame {
 public:
  TColorShape(QWidget* parent, const char* name);
  // The stored colour (system colours included) and the colour shown for it.
  TColor Color() const { return fColor; }
  void SetColor(TColor color);
  QColor Shown() const { return fShown; }
  // Shows a colour that stands for no stored value (a preview).
  void ShowColor(const QColor& color);
  std::function<void()> OnClick;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  TColor fColor = 0;
  QColor fShown;
};

class TCartwallColorsConfigPageForm : public TBaseConfigPageForm {
 public:
  TCartwallColorsConfigPageForm(QWidget* owner, Ref<IInstanceData> instance, bool runtime);
  static const TClassInfo& ClassInfo();
  static QString GetPath();
  void SavePermanently() override;

 private:
  // The inactive previews: the active colours darkened by their brightness bars.
  void UpdatePreviews();

  QRadioButton* rbColorModeDynamic;
  QRadioButton* rbColorModeFixed;
  TColorShape* shDynamicOnAirActive;
  TColorShape* shOnAirInactive;
  TColorShape* shDynamicPFLActive;
  TColorShape* shPFLInactive;
  TColorShape* shDynamicOffAirColor;
  QSlider* tbInactiveBrightnessOnAir;
  QSlider* tbInactiveBrightnessPFL;
  TColorShape* shFixedColorActive;
  TColorShape* shFixedColorInactive;
  TColorShape* shFixedColorPFL;
  TColorShape* shFixedColorOffAir;
};

// The four pages with their priorities, for the playout module's forms.
std::vector<TModuleAttribute> CartwallConfigPageAttributes();

}  // namespace velora
