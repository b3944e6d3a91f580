// Two pages of "GUI" that come with the playout module: the screen objects (the tool windows
// placed on the main screen, kept as the numbered sections "ScreenObject%d" of category
// "screenobjects") and the browser's options, extra file extensions and quick folders.
#pragma once

#include "gui/list_config_pages.h"

class QLineEdit;
class QListWidget;
class QPushButton;

namespace velora {

class TScreenObjectsConfigPageForm : public TConfigObjectListConfigPageForm {
 public:
  TScreenObjectsConfigPageForm(QWidget* owner, Ref<IInstanceData> instance, bool runtime);
  static const TClassInfo& ClassInfo();
  static QString GetPath();

  void SavePermanently() override;
};

class TBrowserConfigPageForm : public TBaseConfigPageForm {
 public:
  TBrowserConfigPageForm(QWidget* owner, Ref<IInstanceData> instance, bool runtime);
  static const TClassInfo& ClassInfo();
  static QString GetPath();

  void SavePermanently() override;
  // "Add...": a chosen folder joins the quick folders.
  void AddHotDirClick();
  // "Remove": the selected quick folders go.
  void DeleteHotDirsClick();

 private:
  QListWidget* clbBrowserOptions;
  QLineEdit* edExtraFileExtensions;
  QListWidget* lbHotDirs;
  QPushButton* btnHotDirsAdd;
  QPushButton* btnHotDirsDelete;
};

}  // namespace velora
