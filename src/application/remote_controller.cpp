#include "application/remote_controller.h"

#include "framework/message.h"

namespace velora {

namespace {

bool IsBlank(QChar c) { return c.unicode() <= 32; }

QStringView TrimBlanks(QStringView text) {
  qsizetype begin = 0, end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.mid(begin, end - begin);
}

}  // namespace

const TPersistentClass& TRemoteList::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TRemoteList>(
      &TConfigObjectList::PersistentClass(), [](TFieldTable<TRemoteList>& f) { f.XMLNodeName("Remotes"); });
  return cls;
}

Ref<IRemote> TRemoteList::GetItem(int iIndex) { return Supports<IRemote>(TConfigObjectList::GetItem(iIndex)); }

Ref<IBaseList> TRemoteController::CreateEmpty() { return TConfigObjectList::CreatePassive<TRemoteList>(GetInstance()); }

void TRemoteController::BeginPFL() {
  TUpdateScope update(*this);
  if (fPFLCount++ == 0) PostChangeMessage(QStringLiteral("PFL_ON"));
}

void TRemoteController::EndPFL() {
  // A remote may report the end of a request it never began (a key released twice, a remote that
  // came up while a key was held). Were the count to go below zero, the next BeginPFL would not
  // reach 1 and the remotes would never hear "PFL_ON" again: a surplus end changes nothing. (The
  // instance's own PFL counters refuse one with "Assertion failure"; their callers are the
  // program's own players, where a surplus end is a fault.)
  TUpdateScope update(*this);
  if (fPFLCount <= 0) return;
  if (--fPFLCount == 0) PostChangeMessage(QStringLiteral("PFL_OFF"));
}

int32_t TRemoteController::GetPFLCount() { return GetLocked(fPFLCount); }

QStringList SplitCommands(const QString& iLine) {
  // Blanks before a ";" stay with the command in front of it; only the ends of the line and of
  // each rest are trimmed. Observers compare whole commands exactly.
  QStringList commands;
  QStringView rest = TrimBlanks(iLine);
  while (!rest.isEmpty()) {
    const qsizetype semicolon = rest.indexOf(QLatin1Char(';'));
    const QStringView command = semicolon < 0 ? rest : rest.left(semicolon);
    rest = semicolon < 0 ? QStringView() : TrimBlanks(rest.mid(semicolon + 1));
    if (!command.isEmpty()) commands << command.toString();
  }
  return commands;
}

void TRemoteController::ExecuteCommand(const QString& iCommand) {
  TUpdateScope update(*this);
  for (const QString& command : SplitCommands(iCommand)) SendCommand(command);
}

void TRemoteController::SendCommand(const QString& iCommand) {
  if (iCommand.isEmpty()) return;
  TUpdateScope update(*this);
  PostChangeMessage(QStringLiteral("EXECUTE"), {iCommand});
}

void TRemoteController::HandleMessage(const Ref<IBaseMessage>& message) {
  if (message->GetMessageType() == QStringLiteral("REMOTE_COMMAND")) {
    ExecuteCommand(message->GetDataCount() > 0 ? message->GetData(0).toString() : QString());
    return;
  }
  TRemoteList::HandleMessage(message);
}

}  // namespace velora
