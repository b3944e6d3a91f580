/*
 * Edits the script file of a script database by adding a "Settings" page to the base database
 * form. The edit is linked to the database's "Filename" value, so the base form carries it in both
 * directions and no load or save code is needed here.
 */
#include "scripting_ui/script_database_form.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

#include "framework/translate.h"
#include "scripting/script_database.h"
#include "scripting_ui/notification_script_forms.h"

namespace velora {

const TClassInfo& TScriptDatabaseConfigForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TScriptDatabaseConfigForm, TBaseDatabaseConfigForm>(
      {SupportsObjectAttribute<scripting::IScriptDatabase>()});
  return info;
}

TScriptDatabaseConfigForm::TScriptDatabaseConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object,
                                                     void* data)
    : TBaseDatabaseConfigForm(owner, std::move(instance), std::move(object), data, ClassInfo()) {
  QWidget* page = AddPage("tsSettings", Tr("Settings"));
  QGroupBox* group = AddGroup(page, "gbScriptFilename", Tr("Script Filename"));
  auto* row = new QHBoxLayout;
  edFilename_ = new QLineEdit(group);
  edFilename_->setObjectName(QStringLiteral("edFilename"));
  auto* select = new QPushButton(QStringLiteral("..."), group);
  select->setObjectName(QStringLiteral("btnSelectFile"));
  select->setFixedWidth(select->fontMetrics().horizontalAdvance(QStringLiteral("...")) + 24);
  row->addWidget(edFilename_, 1);
  row->addWidget(select);
  // The cast is unchecked: it relies on AddGroup giving the group a QFormLayout, and must change
  // if that layout does.
  static_cast<QFormLayout*>(group->layout())->addRow(row);
  connect(select, &QPushButton::clicked, this, [this] { SelectClick(); });
  fLinkedControls.push_back({edFilename_, QStringLiteral("Filename")});
}

// A cancelled or refused choice comes back empty and leaves the edit alone. The filter lists pairs
// of label and pattern separated by bars, with *.vrs first.
void TScriptDatabaseConfigForm::SelectClick() {
  const QString file = ChooseScript(this, Instance(), edFilename_->text(),
                                    QStringLiteral("Velora Scripts (*.vrs)|*.vrs|All Files|*.*"));
  if (!file.isEmpty()) edFilename_->setText(file);
}

}  // namespace velora
