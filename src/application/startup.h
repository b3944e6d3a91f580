// The program's entry: the command line, the root folder, the choice of the role's main window and
// the hand-over to it. One process runs one role ("-mode"); everything after the hand-over goes
// through the instance the main window creates.
//
// Command line. The switches "-rootfolder", "-mode", "-instancename", "-icontext" and "-sleep"
// each take the next parameter as their value and are matched case-sensitively; every other
// parameter goes to the main window. Parameters are split by the program's own tokenizer (blanks
// separate, double quotes group, backslashes before a quote halve). On Linux the system hands the
// program its arguments already split, so the process command text is rebuilt from them with each
// argument quoted for that tokenizer: every argument arrives whole, also one that ends in a
// backslash or holds quotes.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "framework/interface.h"

namespace velora {

class IAudioDeviceConfig;
class IConfiguration;
class IPlaybackDeviceList;
class IRecordDeviceList;
class IStrings;
class TModuleClassList;

// ---- tokenizer

// Reads one parameter of `text` from `position` and moves `position` past it. The parameter's
// characters go to `destination` and its length to `length` when given (the length is set to 0
// first). False when only blanks (characters 1 to 32) remain.
bool NextCommandLineParam(const QString& text, int& position, QString* destination = nullptr,
                          int* length = nullptr);
// Every parameter of `text`, the program name included.
QStringList SplitCommandLine(const QString& text);
// `param` written so that NextCommandLineParam reads it back unchanged.
QString QuoteCommandLineParam(const QString& param);
// The process command text: the program's arguments, each quoted for the tokenizer.
QString ProcessCommandLine();

// Number of parameters after the program name in the process command text.
int CommandLineParamCount();
// Index 0 or less: the full path of the program file; 1: the first parameter after the program
// name; beyond the last parameter: the empty text.
QString CommandLineParamStr(int index);

// ---- start-up values

// The largest "-sleep" value that is honoured: its millisecond count still fits a signed 32-bit
// integer. Larger values are cut to it, with a warning.
inline constexpr int kMaxStartupSleepSeconds = 2147483;
// The same bound for the crash reporter's "FreezeTimeout".
inline constexpr int kMaxFreezeTimeoutSeconds = 2147483;

struct TStartupValues {
  QString Mode;
  QString RootFolder;  // "-rootfolder" made absolute; after the start-up the resolved root, ending
                       // in "/"
  QString InstanceName;
  QString IconText;
  int Sleep = 0;            // seconds; 0 when not given or not a number
  QString CatalogueFolder;  // local setting "Locale"
  Ref<IStrings> OtherArguments;
  QString AudioDescription;
};

// Where the start-up shows its errors and warnings (a plain message box, standard error here).
using TStartupMessage = std::function<void(const QString& text)>;

// Reads the switches of `params` (the parameters after the program name) into `values`, the
// rest into its other arguments. Out-of-range "-sleep" values are cut to the range and reported
// through `warn`.
void ParseCommandLine(const QStringList& params, TStartupValues& values,
                      const TStartupMessage& warn = {});
// The same for the process command text, into the process-wide values.
void ParseCommandLine();
// The process-wide start-up values.
TStartupValues& StartupValues();

// The root folder when no "-rootfolder" was given: the local setting "RootFolder"; else the
// program's folder when it holds a "config" folder; else the common application data folder +
// the product name ("T&B ZENTARO") + "/" + major.minor + "/". Always ends in "/".
QString ResolveRootFolder(const QString& commandLineRoot, const QString& programFolder);

// The crash reporter's settings from the instance's configuration (category "Velora", section
// "Options"): the report file (default: the root folder's "bugreport.txt"), the automatic saving
// flags, the freeze timeout (negative or too large values are cut to the range, with a warning
// through `warn`), the field "ProgramVersion" and the section "audio" holding `audioDescription`.
void ConfigureCrashReporter(IConfiguration& config, const QString& rootFolder,
                            const QString& audioDescription, const TStartupMessage& warn = {});

// The device assignment and the devices, for the crash reports: "Playback Assignment:", the
// default device and the assignment lines, "Playback Devices:" with "%s: %s" (ID, summary) per
// device, and the same for the record side; lines end in CR LF.
QString DescribeAudioDeviceAssignment(IAudioDeviceConfig& config, IPlaybackDeviceList& playback,
                                      IRecordDeviceList& record);

// What StartApplication runs with; the defaults are the process's own.
struct TStartupEnvironment {
  QString CommandLine;                        // empty: the process command text
  QString ProgramFolder;                      // empty: the program's folder
  const TModuleClassList* Classes = nullptr;  // null: the registered module classes
  TStartupMessage ShowMessage;                // null: standard error
};

// The start-up routine, called once by the program: translation domain, command line, "-sleep",
// root and "config" folders, interface language, the role's main window, the crash reporter's
// settings, and the main window's Run. Returns the process's exit code: the role's own (0 unless
// it sets one) after it ran, 1 when the start failed or the role ended with a message shown. Errors raised by the main window leave it (after the
// main window was freed) for the crash reporter.
int StartApplication(const TStartupEnvironment& environment = {});

}  // namespace velora
