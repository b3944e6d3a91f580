/*
 * Passes command lines to the remote controller and checks index ranges for the console remotes.
 */
#include "remotes/console_settings.h"

#include "application/remote_controller.h"

namespace velora {

void RunConsoleCommand(IInstanceServices* services, const QString& command) {
  if (command.isEmpty()) return;
  // Without services or a controller the command is dropped silently.
  if (Ref<IRemoteController> controller = services ? services->GetRemoteController() : nullptr)
    controller->ExecuteCommand(command);
}

// For an empty list the caller's range is 0..-1, so every value raises.
void CheckConsoleRange(int value, int first, int last, const char* what) {
  if (value < first || value > last)
    throw ERangeError(QStringLiteral("%1 %2 out of range (%3..%4)").arg(QLatin1String(what)).arg(value).arg(first).arg(last));
}

}  // namespace velora
