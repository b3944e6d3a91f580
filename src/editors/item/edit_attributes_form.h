// The per-item attribute editor: one input control per standard attribute definition, in the
// definition list's order, and a name/value grid for the attributes no definition describes, so
// that nothing an item carries is lost by opening and saving it here.
#pragma once

#include <QWidget>
#include <memory>
#include <vector>

#include "application/standard_attributes.h"
#include "framework/attribute_kind.h"
#include "gui/base_instance_form.h"

class QCheckBox;
class QDateEdit;
class QTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QWidget;
class QScrollArea;

namespace velora {

class IPlaylistItem;
class IStrings;

class TEditAttributesForm : public TBaseInstanceForm {
 public:
  TEditAttributesForm(QWidget* owner, const Ref<IStandardAttributeList>& standardAttributes,
                      Ref<IInstanceData> instance);
  ~TEditAttributesForm() override;
  static const TClassInfo& ClassInfo();

  // The item whose attributes are edited (may be none): the "Search..." buttons need it.
  void SetItem(const Ref<IPlaylistItem>& item);
  // name=value lines: each goes to the controls of the definitions of that name, or to "Other
  // Attributes" when none has it.
  void SetValues(const Ref<IStrings>& values);
  // A new list of name=value lines; names whose value is empty are left out.
  Ref<IStrings> GetValues() const;
  // The OK/Cancel row (hidden when the editor is part of another window).
  QWidget* ButtonPanel() const { return pnlButtons; }

  struct TAttributeInfo {
    QString Name;
    TAttributeKind Kind = akSingleLine;
    QStringList Values;
    QLabel* NameLabel = nullptr;
    QWidget* EditControl = nullptr;
    bool FixedWidth = false;
    QWidget* EditControl2 = nullptr;
    int EditControl2Offset = 0;
    QCheckBox* Checked = nullptr;  // the pickers' check box
  };
  const std::vector<TAttributeInfo>& Attributes() const { return fAttributes; }
  QTableWidget* OtherAttributesGrid() const { return sgOtherAttributes; }
  // Whether a track lookup is waiting for the service.
  bool LookupRunning() const { return fLookup != nullptr; }

  struct TLookupState;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void BuildControls();
  void LayoutControls();
  void ResetControls();
  void SetValue(TAttributeInfo& info, const QString& value);
  QString GetValue(const TAttributeInfo& info) const;
  void EnsureEmptyGridRow();
  // The online search for the item's track ID runs on a worker; LookupDone takes its answer on the
  // GUI thread and puts the chosen ID into the field.
  void LookUpTrackID(QLineEdit* field);
  void LookupDone(const std::shared_ptr<TLookupState>& lookup);
  void CancelLookup();
  void UpdateSearchButtons();

  Ref<IStandardAttributeList> fStandardAttributes;
  Ref<IPlaylistItem> fItem;
  std::shared_ptr<TLookupState> fLookup;
  std::vector<TAttributeInfo> fAttributes;
  int fLabelWidth = 0;
  QScrollArea* sbStandardAttributes = nullptr;
  QWidget* pnlStandardAttributes = nullptr;
  QLabel* lblNoAttributes = nullptr;
  QTableWidget* sgOtherAttributes = nullptr;
  QWidget* pnlButtons = nullptr;
};

}  // namespace velora
