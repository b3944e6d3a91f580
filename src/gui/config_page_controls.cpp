/*
 * Builds input controls for configuration pages, each owned through Qt's parent chain.
 */
#include "gui/config_page_controls.h"

namespace velora {

QWidget* EditWithButton(QLineEdit* edit, const char* buttonName, std::function<void()> browse) {
  // Created before the edit moves: the row takes the edit's old parent, then becomes the edit's
  // parent itself.
  auto* row = new QWidget(edit->parentWidget());
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  edit->setParent(row);
  auto* button = Named(new QPushButton(QStringLiteral("..."), row), buttonName);
  button->setFixedWidth(32);
  // With the row as context, the connection ends when the row is destroyed.
  QObject::connect(button, &QPushButton::clicked, row, std::move(browse));
  layout->addWidget(edit);
  layout->addWidget(button);
  return row;
}

QSpinBox* SpinEdit(QWidget* parent, const char* name, int minimum, int maximum, int step) {
  auto* edit = Named(new QSpinBox(parent), name);
  edit->setRange(minimum, maximum);
  edit->setSingleStep(step);
  return edit;
}

}  // namespace velora
