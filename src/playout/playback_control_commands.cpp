// The playback control's messages and its text commands: the AUTOMATION and PLAYLIST forms
// addressed to one playlist by its number (from 1) and the ALL PLAYERS form that every playlist
// hands to its players.
#include <QFileInfo>
#include <QRegularExpression>

#include "application/factory.h"
#include "application/logger.h"
#include "application/text_format.h"
#include "framework/error_log.h"
#include "framework/exception.h"
#include "framework/paths.h"
#include "framework/regexpr.h"
#include "framework/strings.h"
#include "framework/translate.h"
#include "playout/player_commands.h"
#include "playout/playback_control.h"

namespace velora {

void TPlaybackControl::HandleMessage(const Ref<IBaseMessage>& message) {
  TPlaylist::HandleMessage(message);
  if (IsDeleting()) return;
  const QString type = message->GetMessageType();
  if (type == MSG_PLAYERCONTROL_CHANGE) {
    if (message->GetDataCount() == 0 || message->GetData(0).toInt() != int(ptErrorCheck)) fChanged |= CHANGE_RECALCULATE;
  } else if (type == MSG_SOURCECONTROL_EOF) {
    const TObjectID sender = message->GetSender();
    for (const Ref<ISourceControl>& control : fBackgroundSourceControls)
      if (control->GetObjectID() == sender) {
        fChanged |= 0xFFFFFFFFu;
        break;
      }
  } else if (type == MSG_PLAY_DETACHED) {
    auto item = message->GetDataCount() > 0 ? Supports<IPlaylistItem>(VariantToInterface(message->GetData(0)))
                                             : nullptr;
    if (item) PlayItemDetached(item, DevicesOfPlayer(fAutomationPlayer < 1 ? 0 : fAutomationPlayer));
  } else if (type == QStringLiteral("EXECUTE")) {
    ExecuteCommandString(message->GetDataCount() > 0 ? message->GetData(0).toString() : QString());
  }
}

void TPlaybackControl::ExecuteCommandString(const QString& iText) {
  TUpdateScope update(*this);
  TVeloraRegExpr re;
  re.SetInputString(iText);
  const QString number = QString::number(fIndex + 1);
  // Anchored at the start: a playlist file whose name holds the words ("PLAYLIST 1 LOAD
  // /media/AUTOMATION 1 STOP.vrp") is a file name, not a second command.
  if (re.Matches(QStringLiteral("^AUTOMATION\\s") + number + QStringLiteral("\\s(.+)$"))) {
    const QString word = re.Match(1);
    if (word == QStringLiteral("ON")) SetAutomation(true);
    else if (word == QStringLiteral("OFF")) SetAutomation(false);
    else if (word == QStringLiteral("ON/OFF")) SetAutomation(!fAutomation);
    else if (word == QStringLiteral("PLAY")) AutomationPlay();
    else if (word == QStringLiteral("NEXT")) AutomationNext();
    else if (word == QStringLiteral("FORCENEXT")) AutomationForceNext();
    else if (word == QStringLiteral("STOP")) AutomationStop();
    else if (word == QStringLiteral("BREAK")) AutomationBreak();
    return;
  }
  const QString prefix = QStringLiteral("^PLAYLIST ") + number + QStringLiteral(" ");
  if (re.Matches(prefix + QStringLiteral("NEXT$"))) {
    AssistNext();
    return;
  }
  if (re.Matches(prefix + QStringLiteral("SWAP\\s+(\\d+)\\s+(\\d+)"))) {
    SwapPlayers(re.Match(1).toInt() - 1, re.Match(2).toInt() - 1);
    return;
  }
  if (re.Matches(prefix + QStringLiteral("OPTION\\s+(.*)\\s+(ON|OFF|ON/OFF)$"))) {
    const QString key = re.Match(1);
    const QString action = re.Match(2);
    for (int i = 0; i < TEnum<TPlaybackControlOption>::Count(); ++i) {
      const auto option = TPlaybackControlOption(i);
      // Automation is allowed by the configuration only, never by a command.
      if (option == plcoAllowAutomation) continue;
      if (TEnum<TPlaybackControlOption>::ToKey(option).compare(key, Qt::CaseInsensitive) != 0) continue;
      TPlaybackControlOptions options = fOptions;
      if (action == QStringLiteral("ON")) options.Include(option);
      else if (action == QStringLiteral("OFF")) options.Exclude(option);
      else if (options.Contains(option)) options.Exclude(option);
      else options.Include(option);
      SetOptions(options);
      break;
    }
    return;
  }
  if (re.Matches(prefix + QStringLiteral("CHECK$"))) {
    const int errors = ErrorCheck(nullptr, nullptr);
    if (errors > 0) LogLine(lcError, FillS(Tr("Error check completed, %d errors found"), {QString::number(errors)}));
    else LogLine(lcInfo, Tr("Error check completed, no errors found"));
    return;
  }
  struct TFileCommand {
    const char* word;
    const char* done;
    const char* failed;
  };
  static const TFileCommand kFileCommands[] = {
      {"LOAD", "Loaded %s", "Error loading %s: %s"},
      {"INSERT", "Inserted %s", "Error inserting %s: %s"},
      {"APPEND", "Appended %s", "Error appending %s: %s"},
      {"ADDFILE", "Added %s", "Error adding %s: %s"},
      {"INSERTFILE", "Inserted %s", "Error inserting %s: %s"},
  };
  for (const TFileCommand& command : kFileCommands) {
    if (!re.Matches(prefix + QString::fromLatin1(command.word) + QStringLiteral("\\s+(.*)"))) continue;
    const QString file = re.Match(1);
    const QString word = QString::fromLatin1(command.word);
    try {
      IFactory& factory = FactoryOf(GetInstance());
      if (word == QStringLiteral("LOAD")) {
        LoadFromFile(file);
      } else if (word == QStringLiteral("INSERT")) {
        Ref<IPlaylist> loaded = factory.CreatePlaylistFromFile(file);
        InsertList(GetNextIndex(), loaded, true);
      } else if (word == QStringLiteral("APPEND")) {
        Ref<IPlaylist> loaded = factory.CreatePlaylistFromFile(file);
        Append(loaded, true);
      } else {
        // The item kinds accept any name, so a mistyped local file would sit in the list as an
        // entry that can never play; the command refuses it instead. Something that exists but is
        // no regular file (a pipe, a device) is refused by the import, which names what it is.
        if (GetFileLocationType(file) == fltLocal && !QFileInfo::exists(file))
          throw EMessage(FillS(Tr("File not found: %s"), {file}));
        Ref<IPlaylistItem> item =
            factory.CreatePlaylistItemFromFile(file, TEnumSet<TFileImportTasks>::AllValues(), nullptr);
        if (word == QStringLiteral("ADDFILE")) Add(item);
        else Insert(GetNextIndex(), item);
      }
      LogLine(lcInfo, FillS(Tr(command.done), {file}));
    } catch (const std::exception& e) {
      LogLine(lcError, FillS(Tr(command.failed), {file, ErrorText(e)}));
    }
    return;
  }
  for (int i = 0; i <= int(pcClose); ++i) {
    const auto command = TPlayerCommand(i);
    if (!re.Matches(QStringLiteral("^ALL PLAYERS ") + QRegularExpression::escape(PlayerCommandToCaption(command)) +
                    QStringLiteral("$")))
      continue;
    for (const TPlayer& player : fPlayer) player->ExecutePlayerCommand(command);
    return;
  }
}

}  // namespace velora
