/*
 * Turns incoming instance messages into actions, and separately builds the list of command lines a
 * user can pick from. An "EXECUTE" message hands its first data value to the command handler,
 * which switches the on-air state or writes to the system log; a received network message is
 * announced again to the instance's observers. The list builder works from one copy of the playout
 * configuration, adds the modules' own commands, then sorts the result and drops repeats. The two
 * halves share no state, so adding a line to the list does not make the instance answer it.
 */
#include "application/instance_commands.h"

#include "application/instance_services.h"
#include "application/logger.h"
#include "application/module.h"
#include "application/playout_options.h"
#include "framework/command_words.h"
#include "framework/regexpr.h"
#include "framework/strings.h"

namespace velora {

namespace {

// Compares the whole text, so an extra blank is enough to miss the on-air forms. Text that matches
// nothing is dropped without an error, because it may be meant for another observer.
void HandleCommand(IInstanceServices& instance, const QString& command) {
  if (command == QStringLiteral("ON AIR")) {
    instance.SetOnAir(true);
  } else if (command == QStringLiteral("OFF AIR")) {
    instance.SetOnAir(false);
  } else if (command == QStringLiteral("ON/OFF AIR")) {
    instance.SetOnAir(!instance.GetOnAir());
  } else {
    TVeloraRegExpr expression;
    // The blanks after the word are not part of the captured text: "SYSTEMLOG   Test" logs "Test".
    if (expression.Matches(QStringLiteral("^SYSTEMLOG\\s+(.*)"), command)) {
      if (auto logger = instance.GetLogger()) logger->SystemLog(lcInfo, expression.Match(1), false);
    }
  }
}

// Adds the three switch forms of an option command.
void AddOnOff(IStrings& list, const QString& prefix) {
  list.Add(prefix + QStringLiteral(" ON"));
  list.Add(prefix + QStringLiteral(" OFF"));
  list.Add(prefix + QStringLiteral(" ON/OFF"));
}

// The prefix is joined to each word as it stands, so it must bring its own trailing blank; an
// empty prefix leaves the words unchanged.
void AddAll(IStrings& list, const QString& prefix, std::initializer_list<const char*> words) {
  for (const char* word : words) list.Add(prefix + QLatin1String(word));
}

}  // namespace

bool ProcessInstanceMessage(IInstanceServices& iInstance, const Ref<IBaseMessage>& iMessage) {
  const QString type = iMessage->GetMessageType();
  if (type == QStringLiteral("EXECUTE")) {
    HandleCommand(iInstance, iMessage->GetData(0).toString());
    // True even when the handler did not know the command: the result tells the message type, not
    // whether anything was done.
    return true;
  }
  if (type == QStringLiteral("MESSAGE_RECEIVED")) {
    QVariantList data;
    // Observers get three values, the same count that SendNetworkMessage of the instance puts into
    // its own "NETWORKMSG".
    for (int i = 0; i < 3; ++i) data << iMessage->GetData(i);
    iInstance.NotifyInstanceObservers(QStringLiteral("NETWORKMSG"), data);
    return true;
  }
  return false;
}

Ref<IStrings> BuildInstanceCommandList(IInstanceServices& iInstance) {
  Ref<IStrings> result = TStringsAdapter::Create();
  IStrings& list = *result;
  const TPlayoutConfig config = iInstance.GetPlayoutConfig();
  const auto playersOf = [&](int playlist) {
    // Playlist numbers start at 1 but the vector at 0. A playlist without an entry counts as
    // having no players, so the loops over its players add nothing.
    return playlist - 1 < int(config.PlayerCount.size()) ? config.PlayerCount[playlist - 1] : 0;
  };

  // 1. Players.
  for (int p = 1; p <= config.PlaybackControlCount; ++p) {
    for (int q = 1; q <= playersOf(p); ++q) {
      const QString player = QStringLiteral("PLAYER %1-%2 ").arg(p).arg(q);
      for (int c = 1; c < TEnum<TPlayerCommand>::Count(); ++c)  // 0 is "no command"
        list.Add(player + PlayerCommandToCaption(TPlayerCommand(c)));
      list.Add(player + QStringLiteral("VOLUME"));
      for (const QString& key : TEnum<TPlayerControlOption>::Keys()) AddOnOff(list, player + QStringLiteral("OPTION ") + key);
    }
  }
  // 2.
  AddAll(list, {}, {"ALL PLAYERS START", "ALL PLAYERS STOP"});
  // 3. Automation.
  for (int p = 1; p <= config.PlaybackControlCount; ++p)
    AddAll(list, QStringLiteral("AUTOMATION %1 ").arg(p), {"ON", "OFF", "ON/OFF", "PLAY", "NEXT", "FORCENEXT", "STOP", "BREAK"});
  // 4. Pre-listen.
  AddAll(list, {}, {"PFL PLAY", "PFL PAUSE", "PFL PLAY/PAUSE", "PFL 0", "PFL END MON"});
  for (int c = 0; c < TEnum<TCuePositionType>::Count(); ++c)
    AddAll(list, QStringLiteral("PFL %1 ").arg(CuePositionTypeToCommand(TCuePositionType(c))),
           {"PLUS", "MINUS", "SET", "TEST", "DELETE"});
  // 5.
  AddAll(list, {}, {"EXTRAPFL SAVE", "EXTRAPFL SAVE DATABASE", "EXTRAPFL SAVE TAG", "EXTRAPFL SAVE VMD", "EXTRAPFL CLOSE"});
  // 6. Cart wall.
  if (config.CartPlayerCount > 0) {
    AddAll(list, QStringLiteral("CARTWALL "),
           {"MODE ON AIR", "MODE OFF AIR", "MODE OFF AIR IF PFL", "MODE PFL", "MODE PFL IF OFF AIR", "SHOW", "HIDE",
            "SHOW/HIDE"});
    // Cart players are numbered straight through, not by row and column: a 3 by 2 wall gives
    // "CARTWALL 1" to "CARTWALL 6".
    for (int c = 1; c <= config.CartPlayerCount; ++c) {
      const QString cart = QStringLiteral("CARTWALL %1 ").arg(c);
      for (int command = 0; command < TEnum<TCartwallItemCommand>::Count(); ++command)
        list.Add(cart + CartCommandToString(TCartwallItemCommand(command)));
      list.Add(cart + QStringLiteral("VOLUME"));
      AddOnOff(list, cart + QStringLiteral("EXTRAPFL"));
    }
  }
  // 7. Playlists.
  const QStringList playlistOptions = TEnum<TPlaybackControlOption>::Keys().mid(1);  // AUTOMATION covers the first
  for (int p = 1; p <= config.PlaybackControlCount; ++p) {
    const QString playlist = QStringLiteral("PLAYLIST %1 ").arg(p);
    AddAll(list, playlist, {"NEXT", "CURSOR UP", "CURSOR DOWN", "MOVE UP", "MOVE DOWN"});
    AddOnOff(list, playlist + QStringLiteral("EXTRAPFL"));
    AddAll(list, playlist, {"EDIT", "DELETE", "CHECK"});
    // Each pair is listed once, lower number first: three players give "SWAP 1 2", "SWAP 1 3" and
    // "SWAP 2 3", a single player none.
    for (int a = 1; a <= playersOf(p); ++a)
      for (int b = a + 1; b <= playersOf(p); ++b) list.Add(playlist + QStringLiteral("SWAP %1 %2").arg(a).arg(b));
    AddAll(list, playlist,
           {"RECYCLE", "RECYCLE ALL", "MARKASPLAYED", "SKIPTOHERE", "RECYCLEFROMHERE", "EVENTS", "MIXEDITOR SELECTION",
            "MIXEDITOR PREVIOUS", "MIXEDITOR NEXT"});
    for (const QString& key : playlistOptions) AddOnOff(list, playlist + QStringLiteral("OPTION ") + key);
  }
  // 8.
  AddAll(list, {}, {"ON AIR", "OFF AIR", "ON/OFF AIR"});
  // 9. The modules' own commands, in registration order.
  if (IModuleList* modules = iInstance.GetModules()) {
    const int count = modules->GetCount();
    for (int i = 0; i < count; ++i)
      if (Ref<IStrings> commands = modules->GetItem(i)->GetCommandList()) list.AddStrings(commands);
  }
  // 10, 11.
  iInstance.UpdateDevices();
  // Must come before the loop below, which compares neighbours only and so relies on equal lines
  // standing together. That loop runs from the end so that a deletion does not shift the lines
  // still to be checked.
  list.SortNatural();
  // Modules may list a command the built-in part has already offered; a suggestion shows once.
  for (int i = list.GetCount() - 1; i > 0; --i)
    if (list.GetItem(i) == list.GetItem(i - 1)) list.Delete(i);
  return result;
}

}  // namespace velora
