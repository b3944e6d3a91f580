// Plugs the playlist model's built-in kinds (action lists, the standard attribute list) into the
// class factory. The program calls it once at start, before the instance is made; tests call it
// before they ask a factory for such objects. Calling it again changes nothing.
#pragma once

namespace velora {

void RegisterModelClasses();

}  // namespace velora
