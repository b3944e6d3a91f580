// The commands the instance answers itself, and the list of every command the current
// configuration accepts (for the places where a user picks a command from a list). Commands for
// playlists, players, the cart wall, encoders and windows are answered by those objects; the list
// only names them.
#pragma once

#include "framework/interface.h"
#include "framework/message.h"

namespace velora {

class IInstanceServices;
class IStrings;

// The instance's message handler (run on its default queue, which observes the remote controller):
// "EXECUTE" with "ON AIR", "OFF AIR", "ON/OFF AIR" or "SYSTEMLOG <text>" (whole command, exact
// case), and "MESSAGE_RECEIVED" of the network sync, passed on as "NETWORKMSG". Other commands and
// messages are left to the other observers. True when the message was one of these.
bool ProcessInstanceMessage(IInstanceServices& iInstance, const Ref<IBaseMessage>& iMessage);

// A new list of every command line for the instance's playout layout, the modules' own commands
// included, in natural order. The instance calls it under its own lock; the audio device
// configuration is refreshed on the way.
Ref<IStrings> BuildInstanceCommandList(IInstanceServices& iInstance);

}  // namespace velora
