// Option sets stored one on/off key per member (the member's key), as the playout windows keep
// their settings.
#pragma once

#include "application/ini_configuration.h"
#include "framework/enum_helpers.h"

namespace velora {

// Each member read from its key of the section, with its presence in `defaults` as default.
template <class E>
TSet<E> ReadOptionKeys(IConfiguration& config, const QString& category, const QString& section, TSet<E> defaults) {
  TSet<E> options;
  for (int i = 0; i < TEnum<E>::Count(); ++i) {
    const auto member = E(i);
    if (config.ReadOnOff(category, section, TEnum<E>::ToKey(member), defaults.Contains(member))) options.Include(member);
  }
  return options;
}

}  // namespace velora
