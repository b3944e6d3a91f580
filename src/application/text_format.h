// Texts of the system with "%s" places (many pass through the translation catalogue in that form).
#pragma once

#include <QString>
#include <initializer_list>

namespace velora {

// Fills the "%s" places of `text` in order; a "%s" inside an argument stays as it is, and places
// beyond the arguments stay unfilled.
QString FillS(QString text, std::initializer_list<QString> args);

}  // namespace velora
