/*
 * Turns the byte stream of a serial line into command lines. Received bytes are added to a buffer,
 * which is scanned for three-byte frames; the commands found are collected first and run once the
 * scan is over. An incomplete frame waits in the buffer for the next block, or until a stop clears
 * it. Callers and configuration keys count channels and signals from 1, the command tables from 0,
 * with "off" at position 0 and "on" at position 1.
 */
#include "remotes/morvak.h"

#include "framework/exception.h"

namespace velora {

namespace {
// The four start bytes are consecutive, which lets DataReceived recognise a frame with a single
// range test.
constexpr unsigned char kChannelOn = 0x82, kChannelOff = 0x83, kOnAir1 = 0x84, kOnAir2 = 0x85;
constexpr qsizetype kFrameSize = 3;

// Has to run before the number becomes an index: 0 would turn into size_t(-1). Channel 17 raises
// "Channel 17 out of range (1..16)".
void CheckNumber(int value, int last, const char* what) {
  if (value < 1 || value > last)
    throw ERangeError(QStringLiteral("%1 %2 out of range (1..%3)").arg(QLatin1String(what)).arg(value).arg(last));
}
}  // namespace

TMorvakRemote::TMorvakRemote(Ref<IInstanceData> instance) : TBaseComPortRemote(std::move(instance)) {
  fPort = QStringLiteral("COM1");
}

// Called here because in a base destructor virtual calls no longer reach this class's overrides,
// and its buffer and command tables are already gone.
TMorvakRemote::~TMorvakRemote() { StopBeforeDestruction(); }

const TClassInfo& TMorvakRemote::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TMorvakRemote>(
      {ClassIDAttribute(QStringLiteral("Morvak")), ClassDescriptionAttribute(QStringLiteral("T&B MORVAK"))});
  return info;
}

const TPersistentClass& TMorvakRemote::PersistentClass() {
  // The field table stays empty because the commands have numbered keys, which DoGetConfig and
  // DoSetConfig handle in loops.
  static const TPersistentClass cls =
      TPersistentClass::Declare<TMorvakRemote>(&TBaseComPortRemote::PersistentClass(), [](auto&) {});
  return cls;
}

QString TMorvakRemote::GetChannelCommand(int iChannel, bool iState) {
  CheckNumber(iChannel, kChannels, "Channel");
  TReadScope read(*this);
  // Channel 3 "on" is read from [2][1].
  return fChannelCommands[size_t(iChannel - 1)][iState ? 1 : 0];
}

void TMorvakRemote::SetChannelCommand(int iChannel, bool iState, const QString& iValue) {
  CheckNumber(iChannel, kChannels, "Channel");
  ChangeSetting(fChannelCommands[size_t(iChannel - 1)][iState ? 1 : 0], iValue);
}

QString TMorvakRemote::GetOnAirCommand(int iOnAir, bool iState) {
  CheckNumber(iOnAir, kOnAirSignals, "On-air signal");
  TReadScope read(*this);
  return fOnAirCommands[size_t(iOnAir - 1)][iState ? 1 : 0];
}

void TMorvakRemote::SetOnAirCommand(int iOnAir, bool iState, const QString& iValue) {
  CheckNumber(iOnAir, kOnAirSignals, "On-air signal");
  ChangeSetting(fOnAirCommands[size_t(iOnAir - 1)][iState ? 1 : 0], iValue);
}

QByteArray TMorvakRemote::PendingBytes() { return GetLocked(fBuffer); }

Ref<IConfigValues> TMorvakRemote::DoGetConfig() {
  Ref<IConfigValues> values = TBaseComPortRemote::DoGetConfig();
  // Empty commands are left out; DoSetConfig reads a missing key back as empty, so nothing is
  // lost.
  const auto write = [&](const QString& key, const QString& command) {
    if (!command.isEmpty()) values->WriteString(key, command);
  };
  for (int n = 1; n <= kChannels; ++n) {
    write(QStringLiteral("Channel%1On").arg(n), fChannelCommands[size_t(n - 1)][1]);
    write(QStringLiteral("Channel%1Off").arg(n), fChannelCommands[size_t(n - 1)][0]);
  }
  for (int n = 1; n <= kOnAirSignals; ++n) {
    write(QStringLiteral("OnAir%1On").arg(n), fOnAirCommands[size_t(n - 1)][1]);
    write(QStringLiteral("OnAir%1Off").arg(n), fOnAirCommands[size_t(n - 1)][0]);
  }
  return values;
}

void TMorvakRemote::DoSetConfig(const Ref<IConfigValues>& config) {
  // The base goes first so that the port read below, with its own default, has the last word.
  TBaseComPortRemote::DoSetConfig(config);
  // A console without a port of its own listens on the first one.
  fPort = config->ReadString(QStringLiteral("Port"), QStringLiteral("COM1"));
  // Each entry is assigned even when its key is missing, so commands from an earlier configuration
  // do not survive a load.
  for (int n = 1; n <= kChannels; ++n) {
    fChannelCommands[size_t(n - 1)][1] = config->ReadString(QStringLiteral("Channel%1On").arg(n), QString());
    fChannelCommands[size_t(n - 1)][0] = config->ReadString(QStringLiteral("Channel%1Off").arg(n), QString());
  }
  for (int n = 1; n <= kOnAirSignals; ++n) {
    fOnAirCommands[size_t(n - 1)][1] = config->ReadString(QStringLiteral("OnAir%1On").arg(n), QString());
    fOnAirCommands[size_t(n - 1)][0] = config->ReadString(QStringLiteral("OnAir%1Off").arg(n), QString());
  }
}

void TMorvakRemote::StopRemote() {
  TBaseComPortRemote::StopRemote();
  TUpdateScope update(*this);
  // Half a frame must not join the bytes of the next start: a leftover 0x82 0x05 would swallow the
  // first new byte as its third.
  fBuffer.clear();
}

// For example 10 82 02 00 84 00 01 82 (hex): 10 is skipped, 82 02 00 selects "Channel3On", 84 00
// 01 selects "OnAir1On", and the final 82 stays in the buffer.
void TMorvakRemote::DataReceived(const QByteArray& iData) {
  QStringList commands;
  {
    TUpdateScope update(*this);
    fBuffer += iData;
    qsizetype at = 0;
    while (at < fBuffer.size()) {
      const auto first = static_cast<unsigned char>(fBuffer[at]);
      if (first < kChannelOn || first > kOnAir2) {
        ++at;  // not the start of a frame: noise or the rest of a broken one
        continue;
      }
      if (fBuffer.size() - at < kFrameSize) break;  // the rest comes with the next block
      const auto data1 = static_cast<unsigned char>(fBuffer[at + 1]);
      const auto data2 = static_cast<unsigned char>(fBuffer[at + 2]);
      // The whole frame is consumed before its data is checked, so one with an unknown channel or
      // state is dropped without its data bytes being taken for a start byte.
      at += kFrameSize;
      QString command;
      if (first == kChannelOn || first == kChannelOff) {
        // The start byte carries the state and the second byte the channel, counted from 0; the
        // third byte is not used.
        if (data1 < kChannels) command = fChannelCommands[data1][first == kChannelOn ? 1 : 0];
      } else if (data2 <= 1) {
        // Here the start byte selects the signal and the third byte is the state; the second is
        // not used.
        command = fOnAirCommands[first == kOnAir1 ? 0 : 1][data2];
      }
      if (!command.isEmpty()) commands << command;
    }
    // What remains is empty or begins with a start byte, and is at most two bytes long.
    fBuffer.remove(0, at);
  }
  // Runs in order of arrival and outside the update scope, so a command is not executed while that
  // scope is held.
  for (const QString& command : commands) ExecuteCommand(command);
}

const TClassInfo& TMorvakModule::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TMorvakModule>(
      {ClassIDAttribute(QStringLiteral("Morvak")),
       ClassDescriptionAttribute(QStringLiteral("T&B MORVAK remote control"))});
  return info;
}

const TModuleClass& TMorvakModule::ModuleClass() {
  static const TModuleClass cls = TModuleClass::Declare<TMorvakModule>(
      {ProvidesClassAttribute<TMorvakRemote>(QString::fromLatin1(IRemote::IID), 0)});
  return cls;
}

}  // namespace velora
