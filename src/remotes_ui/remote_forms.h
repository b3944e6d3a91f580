// The configuration forms of the generic remotes: hot keys (both kinds share one form), the serial
// port remotes, the joystick, and the form base of TCP remotes (no kind uses it yet).
#pragma once

#include <QLineEdit>
#include <QStyledItemDelegate>
#include <array>

#include "gui/config_form.h"
#include "remotes/joystick.h"
#include "remotes/morvak.h"

class QAbstractItemView;
class QComboBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTableWidgetItem;

namespace velora {

// The command cells' editor: a combo box with the instance's command vocabulary, free text allowed.
class TCommandCellDelegate : public QStyledItemDelegate {
public:
  TCommandCellDelegate(QStringList commands, QObject* parent);
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

private:
  QStringList commands_;
};

// Commits a cell edit that is still open, so its text is in the table.
void EndCellEdit(QAbstractItemView* view);

// The instance's command vocabulary (empty without instance services).
QStringList CommandVocabulary(const Ref<IInstanceData>& instance);

// A cell the operator cannot edit (a row's caption), and a cell's text (empty without a cell).
QTableWidgetItem* ReadOnlyCell(const QString& text);
QString CellText(QTableWidget* table, int row, int column);
// A value list without rows: a caption column `keyHeader`, then "Command" with the command cell
// editor.
QTableWidget* CommandValueList(TBaseConfigForm* form, QWidget* parent, const char* name, const QString& keyHeader);
// A table of command pairs as a new tab `page` of `pages`: a read-only caption column, then "On" and
// "Off" edited with the command cell editor; one row per caption.
QTableWidget* CommandPairTable(TBaseConfigForm* form, QTabWidget* pages, const QString& page, const char* name,
                               const QString& captionHeader, const QStringList& captions);

// A field that captures one key combination as a shortcut value (0: none yet).
class THotkeyEdit : public QLineEdit {
public:
  explicit THotkeyEdit(QWidget* parent);
  int Shortcut() const { return fShortcut; }
  void SetShortcut(int value);

protected:
  void keyPressEvent(QKeyEvent* event) override;

private:
  int fShortcut = 0;
};

class TBaseHotkeyRemoteConfigForm : public TBaseConfigForm {
public:
  TBaseHotkeyRemoteConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object, void* data,
                              const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();

  // "Add": the captured combination's row, appended when it is new.
  void AddClick();
  // "Delete": the selected row.
  void DeleteClick();

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  void AddRow(int shortcut, const QString& command);

  QTableWidget* vleHotkeys_;
  QPushButton* btnDelete_;
  THotkeyEdit* hkShortcut_;
  QPushButton* btnAdd_;
};

class TBaseComPortRemoteConfigForm : public TBaseConfigForm {
public:
  TBaseComPortRemoteConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object, void* data,
                               const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  QComboBox* cbPort_;
};

// The Morvak console: its port, and the on and off commands of its 16 channels and 2 on-air signals.
class TMorvakRemoteConfigForm : public TBaseComPortRemoteConfigForm {
public:
  TMorvakRemoteConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object, void* data,
                          const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  QTableWidget* tvChannels_;
  QTableWidget* tvOnAir_;
};

class TBaseTCPRemoteConfigForm : public TBaseConfigForm {
public:
  TBaseTCPRemoteConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object, void* data,
                           const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  QLineEdit* edPort_;
};

class TJoystickRemoteConfigForm : public TBaseConfigForm {
public:
  TJoystickRemoteConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object, void* data,
                            const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  struct TEntry {
    QString guid;
    QString name;
    int buttons;
  };
  void ShowRows();
  void TakeRows();

  std::vector<TEntry> fEntries;
  IJoystickRemote::TButtonCommands fCommands;
  QComboBox* cbDevice_;
  QTableWidget* sgButtons_;
  int fShownEntry = -1;
};

}  // namespace velora
