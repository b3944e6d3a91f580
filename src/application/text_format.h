// Texts of the system with "%s" places (many pass through the translation catalogue in that form).
#pragma once

#include <QString>
#include <QStringList>
#include <initializer_list>

namespace velora {

// Fills the places of `text` in order with the given, already formatted arguments: "%s", and the
// "%d" or "%.1f" places that some of the system's texts keep (their numbers are formatted by the
// caller); "%%" is a percent sign. A place inside an argument stays as it is, and places beyond the
// arguments stay unfilled.
QString FillS(QString text, std::initializer_list<QString> args);
// The same with arguments counted at run time (texts whose places a setting or a caller names).
QString FillS(QString text, const QStringList& args);

}  // namespace velora
