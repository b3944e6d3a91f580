#include "application/remote_controller.h"

#include <algorithm>
#include <vector>

#include "application/ini_configuration.h"
#include "application/standard_actions.h"
#include "framework/config_string_list.h"
#include "framework/message.h"
#include "framework/strings.h"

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

Ref<IConfigValuesList> TRemoteController::GetUnloadedSections() { return GetLocked(fUnloadedSections); }

void TRemoteController::SetUnloadedSections(const Ref<IConfigValuesList>& iValue) {
  TUpdateScope update(*this);
  fUnloadedSections = iValue;
}

void LoadRemoteSections(const Ref<IInstanceData>& iInstance, IRemoteController& iController, IConfiguration& iConfig) {
  const QString prefix = iController.GetSectionPrefix();
  Ref<IConfigValuesList> loaded = iConfig.ReadMultiSectionValues(ccRemote, prefix);
  const int gap = loaded->GetCount();
  // The numbered sections behind the gap, in the order of their numbers.
  std::vector<std::pair<int, QString>> later;
  if (Ref<IStrings> sections = iConfig.GetSections(ccRemote)) {
    for (int i = 0; i < sections->GetCount(); ++i) {
      const QString name = sections->GetItem(i);
      if (!name.startsWith(prefix, Qt::CaseSensitive) || name.size() == prefix.size()) continue;
      const QStringView digits = QStringView(name).mid(prefix.size());
      if (!std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; })) continue;
      bool ok = false;
      const int number = digits.toInt(&ok);
      if (ok && number > gap) later.emplace_back(number, name);
    }
  }
  std::sort(later.begin(), later.end());
  auto unloaded = TConfigStringListList::Create();
  for (const auto& [number, name] : later) unloaded->Add(iConfig.ReadSectionValues(ccRemote, name));
  if (!later.empty())
    LogToInstance(iInstance, lcWarning,
                  QStringLiteral("%1%2 is missing; %1%3 and later sections were not loaded")
                      .arg(prefix)
                      .arg(gap)
                      .arg(later.front().first));
  iController.SetUnloadedSections(later.empty() ? nullptr : unloaded);
  iController.SetConfig(loaded);
}

Ref<IConfigValuesList> RemoteSectionsToSave(IRemoteController& iController, const Ref<IConfigValuesList>& iList) {
  Ref<IConfigValuesList> unloaded = iController.GetUnloadedSections();
  if (!unloaded || unloaded->GetCount() == 0) return iList;
  auto all = TConfigStringListList::Create();
  for (int i = 0; iList && i < iList->GetCount(); ++i) all->Add(iList->GetItem(i));
  for (int i = 0; i < unloaded->GetCount(); ++i) all->Add(unloaded->GetItem(i));
  return all;
}

void TRemoteController::HandleMessage(const Ref<IBaseMessage>& message) {
  if (message->GetMessageType() == QStringLiteral("REMOTE_COMMAND")) {
    ExecuteCommand(message->GetDataCount() > 0 ? message->GetData(0).toString() : QString());
    return;
  }
  TRemoteList::HandleMessage(message);
}

}  // namespace velora
