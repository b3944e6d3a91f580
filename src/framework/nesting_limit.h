// The refusal of stored objects nested deeper than the program takes (containers in containers
// ...): the whole load fails, never just the one item or field skipped, since what would be left
// is not what was stored. The loaders of the nesting kinds count their own levels.
#pragma once

#include "framework/exception.h"

namespace velora {

class ENestingTooDeep : public EMessage {
public:
  using EMessage::EMessage;
  QString ClassName() const override { return QStringLiteral("ENestingTooDeep"); }
};

}  // namespace velora
