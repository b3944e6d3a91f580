// The one place that takes secrets out of texts that leave the program's hands: log lines, error
// texts, window titles, thread names and connection strings. Passwords, tokens and keys in
// name=value pairs, the user information of addresses, authorization values and stored "base64:"
// passwords are replaced by "***"; everything else stays as it was.
#pragma once

#include <QString>

namespace velora {

QString RedactSecrets(const QString& text);

}  // namespace velora
