// The streaming mixer's text commands. Remotes, scripts, menus and the command console send them
// through the remote controller, which hands each to the mixer as an "EXECUTE" message; matching is
// exact and case-sensitive, like every other command of the system.
#include <QRegularExpression>

#include "application/logger.h"
#include "application/text_format.h"
#include "engine/audio_device_base.h"
#include "streaming/streaming_encoder.h"

namespace velora {

namespace {

// The trailing blank is part of the prefix, so a bare "ENCODER" or a longer word that merely
// begins that way is left alone.
const QString kEncoderCommandPrefix = QStringLiteral("ENCODER ");

// The list and the parser both build input names through this helper, so an offered command and an
// accepted one cannot drift apart in spelling.
QString EncoderInputCommandKey(TEncoderInput input) { return EncoderInputKey(input).toUpper(); }

}  // namespace

// Six fixed commands, then three for each input. The numbered "ENCODER CONNECTION n" form is
// accepted by ExecuteCommand but does not appear here.
QStringList EncoderCommandList() {
  QStringList list{
      QStringLiteral("ENCODER LOCALOUTPUT ON"),     QStringLiteral("ENCODER LOCALOUTPUT OFF"),
      QStringLiteral("ENCODER LOCALOUTPUT ON/OFF"), QStringLiteral("ENCODER CONNECT"),
      QStringLiteral("ENCODER DISCONNECT"),         QStringLiteral("ENCODER CONNECT/DISCONNECT")};
  for (int i = 0; i < kEncoderInputCount; ++i) {
    const QString input =
        QStringLiteral("ENCODER INPUT ") + EncoderInputCommandKey(TEncoderInput(i));
    list << input + QStringLiteral(" ON") << input + QStringLiteral(" OFF")
         << input + QStringLiteral(" ON/OFF");
  }
  return list;
}

void TBassStreamingEncoder::ExecuteCommand(const QString& command) {
  if (!command.startsWith(kEncoderCommandPrefix)) return;
  if (command == QLatin1String("ENCODER CONNECT")) {
    Connect(false);
  } else if (command == QLatin1String("ENCODER DISCONNECT")) {
    Disconnect();
  } else if (command == QLatin1String("ENCODER CONNECT/DISCONNECT")) {
    // Only esDisconnected leads to a connect; every other state makes the toggle disconnect.
    if (GetState() == TEncoderState::esDisconnected)
      Connect(false);
    else
      Disconnect();
  } else if (command == QLatin1String("ENCODER LOCALOUTPUT ON")) {
    SetLocalOutputEnabled(true);
  } else if (command == QLatin1String("ENCODER LOCALOUTPUT OFF")) {
    SetLocalOutputEnabled(false);
  } else if (command == QLatin1String("ENCODER LOCALOUTPUT ON/OFF")) {
    SetLocalOutputEnabled(!GetLocalOutputEnabled());
  } else if (command.startsWith(QLatin1String("ENCODER INPUT"))) {
    // This branch claims everything that begins with "ENCODER INPUT". A command that equals none
    // of the three forms for any input runs out of the loop and changes nothing.
    for (int i = 0; i < kEncoderInputCount; ++i) {
      const TEncoderInput input = TEncoderInput(i);
      const QString base = QStringLiteral("ENCODER INPUT ") + EncoderInputCommandKey(input);
      if (command == base + QLatin1String(" ON")) {
        SetInputEnabled(input, true);
      } else if (command == base + QLatin1String(" OFF")) {
        SetInputEnabled(input, false);
      } else if (command == base + QLatin1String(" ON/OFF")) {
        SetInputEnabled(input, !GetInputEnabled(input));
      } else {
        continue;
      }
      return;
    }
  } else {
    // Connections are addressed by position, as in "ENCODER CONNECTION 2 ON/OFF". The anchors
    // reject any text before or after, and the alternatives are the only states that reach the
    // code below.
    static const QRegularExpression connectionCommand(
        QStringLiteral("^ENCODER CONNECTION (\\d+) (ON|OFF|ON/OFF)$"));
    const QRegularExpressionMatch match = connectionCommand.match(command);
    if (!match.hasMatch()) return;
    // The pattern admits any number of digits, so the conversion can overflow. In that case ok is
    // false and the command is reported like a number out of range.
    bool ok = false;
    const int number = match.captured(1).toInt(&ok);
    TUpdateScope update(*this);
    const int count = fConnections->GetCount();
    // A number outside the list is the sender's mistake: it is reported, and nothing changes.
    if (!ok || number < 1 || number > count) {
      EngineSystemLog(GetInstance(), lcWarning,
                      FillS(QStringLiteral("Invalid connection %d"), {match.captured(1)}));
      return;
    }
    // Senders count from 1 and the list from 0: with three connections, number 3 takes item 2,
    // while 0 and 4 were turned away above.
    const Ref<IEncoderConnection> connection = fConnections->GetItem(number - 1);
    const QString state = match.captured(2);
    if (state == QLatin1String("ON"))
      connection->SetEnabled(true);
    else if (state == QLatin1String("OFF"))
      connection->SetEnabled(false);
    else
      connection->SetEnabled(!connection->GetEnabled());
  }
}

}  // namespace velora
