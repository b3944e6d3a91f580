/*
 * Takes the program from its raw command text to a running main window and back to an exit code.
 * The tokenizer and the quoting function are inverses, so the process arguments can be joined into
 * one text and split again unchanged. StartApplication then works in a fixed order: switches fill
 * the process-wide start-up values, the root folder is settled from them, and crash reporting,
 * interface language and main window all build on that root. Failures to prepare the folders or
 * find the window class are shown and end with 1, while errors from the running window are passed
 * on.
 */
#include "application/startup.h"

#include <libintl.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "application/audio_device.h"
#include "application/audio_device_config.h"
#include "application/crash_report.h"
#include "application/device_lists.h"
#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/logger.h"
#include "application/module.h"
#include "application/text_format.h"
#include "base/clock.h"
#include "framework/local_settings.h"
#include "framework/strings.h"
#include "framework/system_helpers.h"
#include "framework/translate.h"
#include "framework/version.h"

// glibc's catalogue generation counter: raising it makes gettext look up texts again after the
// language changed.
extern "C" int _nl_msg_cat_cntr;

namespace velora {

namespace {

// Tabs and line ends count as blanks, but the null character and wider Unicode spaces such as the
// no-break space do not.
bool IsBlank(QChar c) { return c.unicode() >= 1 && c.unicode() <= 32; }

const QString kOptions = QStringLiteral("Options");

void WriteToStandardError(const QString& text) {
  std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
  std::fflush(stderr);
}

// An empty path stays empty: a lone "/" would turn "no folder known" into the file system's root.
QString WithTrailingSlash(QString path) {
  if (!path.isEmpty() && !path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
  return path;
}

// The interface language chosen in the configuration; empty keeps the user's own settings.
void SetInterfaceLanguage(const QString& language) {
  // LANGUAGE is replaced for the whole process, so programs started from it inherit the choice as
  // well.
  if (language.isEmpty()) return;
  ::setenv("LANGUAGE", language.toUtf8().constData(), 1);
  // gettext ignores the language list under the plain C locale.
  const char* messages = std::setlocale(LC_MESSAGES, nullptr);
  if (messages == nullptr || std::strcmp(messages, "C") == 0 ||
      std::strcmp(messages, "POSIX") == 0) {
    std::setlocale(LC_MESSAGES, "C.UTF-8");
  }
  ++_nl_msg_cat_cntr;
}

QString OutOfRangeWarning(const QString& key, const QString& value, int used) {
  return FillS(Tr("Warning: %s %s is out of range; %s seconds are used."),
               {key, value, QString::number(used)});
}

// The value of the switch, cut to the range that is honoured.
int ReadBoundedSeconds(const QString& text, int maximum, const QString& key,
                       const TStartupMessage& warn) {
  // With a maximum of 2147483, "5" gives 5, "-3" and "abc" give 0 without a warning, and "3000000"
  // gives 2147483 with one.
  bool ok = false;
  const qlonglong value = text.trimmed().toLongLong(&ok);
  static const QRegularExpression integer(QStringLiteral("^\\s*[+-]?[0-9]+\\s*$"));
  if (!ok) {
    // Digits only, yet no 64-bit integer: far out of range.
    if (!integer.match(text).hasMatch()) return 0;
    // A negative number too long for 64 bits ends at 0, just like a short one.
    if (text.trimmed().startsWith(QLatin1Char('-'))) return 0;
  } else if (value <= maximum) {
    return value < 0 ? 0 : static_cast<int>(value);
  }
  // The callback may be empty; the value is cut all the same.
  if (warn) warn(OutOfRangeWarning(key, text.trimmed(), maximum));
  return maximum;
}

}  // namespace

// ---- tokenizer

bool NextCommandLineParam(const QString& text, int& position, QString* destination, int* length) {
  if (length != nullptr) *length = 0;
  const int size = static_cast<int>(text.size());
  while (position < size && IsBlank(text[position])) ++position;
  // Nothing is left, so the destination keeps its old content and only the length has been
  // cleared.
  if (position >= size) return false;
  QString param;
  // A quote that is never closed is no error: the parameter then runs to the end of the text,
  // blanks included.
  bool quoting = false;
  while (position < size) {
    const QChar c = text[position];
    if (c == QLatin1Char('\\')) {
      int run = 0;
      while (position + run < size && text[position + run] == QLatin1Char('\\')) ++run;
      // Backslashes are special only in front of a quote. Three of them and a quote give one
      // backslash and a literal quote; two and a quote give one backslash, and the quote then
      // opens or closes a group.
      if (position + run < size && text[position + run] == QLatin1Char('"')) {
        param += QString(run / 2, QLatin1Char('\\'));
        position += run;
        if (run % 2 == 1) {  // an escaped quote
          param += QLatin1Char('"');
          ++position;
        }  // else the quote stays and toggles the quoting next
      } else {
        // This run is not followed by a quote, so it is kept in full and a text such as C:\dir
        // needs no doubling.
        param += QString(run, QLatin1Char('\\'));
        position += run;
      }
    } else if (c == QLatin1Char('"')) {
      // Quotes may stand inside a parameter: a" "b is read as the single parameter "a b" with its
      // blank.
      quoting = !quoting;
      ++position;
    } else if (IsBlank(c) && !quoting) {
      break;
    } else {
      param += c;
      ++position;
    }
  }
  if (destination != nullptr) *destination = param;
  if (length != nullptr) *length = static_cast<int>(param.size());
  // The result is true for an empty parameter too, as written by a pair of quotes, so callers must
  // not take an empty destination for the end of the text.
  return true;
}

QStringList SplitCommandLine(const QString& text) {
  QStringList params;
  int position = 0;
  QString param;
  while (NextCommandLineParam(text, position, &param)) params << param;
  return params;
}

QString QuoteCommandLineParam(const QString& param) {
  // An empty parameter needs quotes, or it would vanish between the blanks. Backslashes alone need
  // none, because the tokenizer changes them only before a quote.
  bool plain = !param.isEmpty();
  for (QChar c : param) {
    if (IsBlank(c) || c == QLatin1Char('"')) plain = false;
  }
  if (plain) return param;
  QString quoted = QStringLiteral("\"");
  const int size = static_cast<int>(param.size());
  for (int i = 0; i < size;) {
    int run = 0;
    while (i + run < size && param[i + run] == QLatin1Char('\\')) ++run;
    // A parameter "a b" ending in one backslash is written with two before the closing quote. The
    // tokenizer halves them to one and still sees the quote as the end of the group; undoubled,
    // the backslash would escape that quote.
    if (i + run == size) {  // before the closing quote every backslash doubles
      quoted += QString(run * 2, QLatin1Char('\\'));
      break;
    }
    if (param[i + run] == QLatin1Char('"')) {
      // One backslash and a quote become three backslashes and a quote: the tokenizer reads half
      // of three, rounded down, as one backslash, and the odd one left over makes the quote
      // literal.
      quoted += QString(run * 2 + 1, QLatin1Char('\\')) + QLatin1Char('"');
    } else {
      quoted += QString(run, QLatin1Char('\\')) + param[i + run];
    }
    // Steps over the run and the one character written after it.
    i += run + 1;
  }
  return quoted + QLatin1Char('"');
}

QString ProcessCommandLine() {
  QFile file(QStringLiteral("/proc/self/cmdline"));
  if (!file.open(QIODevice::ReadOnly)) return QString();
  QByteArray bytes = file.readAll();
  // Each argument ends in a null character. Only the last one is removed, so the split adds no
  // extra empty argument, yet a final argument that really is empty survives.
  if (bytes.endsWith('\0')) bytes.chop(1);
  QStringList quoted;
  for (const QByteArray& argument : bytes.split('\0'))
    quoted << QuoteCommandLineParam(QFile::decodeName(argument));
  return quoted.join(QLatin1Char(' '));
}

int CommandLineParamCount() {
  // When the command text cannot be read the list is empty, and the lower bound keeps the count
  // from becoming -1.
  return std::max(0, static_cast<int>(SplitCommandLine(ProcessCommandLine()).size()) - 1);
}

QString CommandLineParamStr(int index) {
  // The link names the file that is really running, whereas the first argument is whatever the
  // caller chose to pass.
  if (index <= 0) return QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
  const QStringList params = SplitCommandLine(ProcessCommandLine());
  return index < params.size() ? params[index] : QString();
}

// ---- start-up values

TStartupValues& StartupValues() {
  // Created on first use and kept until the process ends. StartApplication resets the content, so
  // values parsed before it are lost.
  static TStartupValues values;
  return values;
}

void ParseCommandLine(const QStringList& params, TStartupValues& values,
                      const TStartupMessage& warn) {
  // An existing list is kept, so parsing twice into the same values appends the other arguments
  // again.
  if (!values.OtherArguments) values.OtherArguments = TStringsAdapter::Create();
  const int count = static_cast<int>(params.size());
  for (int i = 0; i < count;) {
    const QString& param = params[i];
    // The next parameter is taken even when it looks like a switch: "-mode -sleep 5" sets the mode
    // to "-sleep" and hands "5" to the other arguments. A switch at the very end gets an empty
    // value.
    const QString value = i + 1 < count ? params[i + 1] : QString();
    if (param == QLatin1String("-rootfolder")) {
      // A relative path is resolved against the current directory at this moment. An empty value
      // stays empty, so ResolveRootFolder goes on to its other sources.
      values.RootFolder = value.isEmpty() ? QString() : QFileInfo(value).absoluteFilePath();
    } else if (param == QLatin1String("-mode")) {
      values.Mode = value;
    } else if (param == QLatin1String("-instancename")) {
      values.InstanceName = value;
    } else if (param == QLatin1String("-icontext")) {
      values.IconText = value;
    } else if (param == QLatin1String("-sleep")) {
      values.Sleep = ReadBoundedSeconds(value, kMaxStartupSleepSeconds, param, warn);
    } else {
      values.OtherArguments->Add(param);
      ++i;
      continue;
    }
    // Skips the switch and its value; after a final switch without a value this passes the count
    // and ends the loop.
    i += 2;
  }
}

void ParseCommandLine() {
  QStringList params = SplitCommandLine(ProcessCommandLine());
  if (!params.isEmpty()) params.removeFirst();
  ParseCommandLine(params, StartupValues(), &WriteToStandardError);
}

QString ResolveRootFolder(const QString& commandLineRoot, const QString& programFolder) {
  if (!commandLineRoot.isEmpty()) return WithTrailingSlash(commandLineRoot);
  const QString setting = ReadLocalSetting(QStringLiteral("RootFolder"));
  if (!setting.isEmpty()) return WithTrailingSlash(setting);
  const QString program = WithTrailingSlash(programFolder);
  // The test for an empty folder matters: without it "config" would be looked up in the current
  // directory.
  if (!program.isEmpty() && QFileInfo(program + QStringLiteral("config")).isDir()) return program;
  return WithTrailingSlash(GetCommonAppDataFolder()) + GetProductName() + QLatin1Char('/') +
         GetProgramVersionString(false, false) + QLatin1Char('/');
}

void ConfigureCrashReporter(IConfiguration& config, const QString& rootFolder,
                            const QString& audioDescription, const TStartupMessage& warn) {
  // Starts from default settings rather than the current ones, so the report file set earlier by
  // StartApplication is replaced by the configured one.
  TCrashReportSettings settings;
  settings.ReportFile = config.ReadString(ccMain, kOptions, QStringLiteral("BugReportFile"),
                                          rootFolder + QStringLiteral("bugreport.txt"));
  settings.AutoSave = config.ReadOnOff(ccMain, kOptions, QStringLiteral("AutoSaveBugReport"), true);
  settings.AutoSaveIfNotSent =
      config.ReadOnOff(ccMain, kOptions, QStringLiteral("AutoSaveBugReportIfNotSent"), true);
  const int32_t timeout = config.ReadInteger(ccMain, kOptions, QStringLiteral("FreezeTimeout"), 60);
  // A timeout of -5 becomes 0 and 3000000 becomes 2147483; the warning appears only when the value
  // was changed.
  const int seconds = std::clamp(timeout, 0, kMaxFreezeTimeoutSeconds);
  if (seconds != timeout && warn)
    warn(OutOfRangeWarning(QStringLiteral("FreezeTimeout"), QString::number(timeout), seconds));
  // The upper bound keeps this product within a signed 32-bit integer: 2147483 * 1000 is
  // 2147483000, just below 2147483647.
  settings.FreezeTimeoutMs = seconds * 1000;
  SetCrashReportSettings(settings);
  SetCrashReportField(QStringLiteral("ProgramVersion"),
                      QLatin1Char('v') + GetProgramVersionString(true, true));
  SetCrashReportSection(QStringLiteral("audio"), audioDescription);
}

QString DescribeAudioDeviceAssignment(IAudioDeviceConfig& config, IPlaybackDeviceList& playback,
                                      IRecordDeviceList& record) {
  const QString crlf = QStringLiteral("\r\n");
  auto describe = [&](TAudioDeviceType type, const QString& kind, IAudioDeviceList& devices) {
    QString text = kind + QStringLiteral(" Assignment:") + crlf + crlf;
    // Without a default device the line still appears as "default=" with nothing behind it, and
    // without an assignment its lines are simply left out.
    Ref<IAudioDevice> defaultDevice = config.GetDefaultDevice(type);
    text +=
        QStringLiteral("default=") + (defaultDevice ? defaultDevice->GetID() : QString()) + crlf;
    if (Ref<IStrings> assignment = config.GetAssignment(type)) {
      for (int i = 0; i < assignment->GetCount(); ++i) text += assignment->GetItem(i) + crlf;
    }
    text += crlf + crlf + kind + QStringLiteral(" Devices:") + crlf + crlf;
    // Count and items are read within one BeginRead and EndRead pair. The catch block closes the
    // pair when a device raises, so the list is not left in its reading state.
    devices.BeginRead();
    try {
      for (int i = 0; i < devices.GetCount(); ++i) {
        Ref<IAudioDevice> device = devices.GetAudioDevice(i);
        text += FillS(QStringLiteral("%s: %s"), {device->GetID(), device->GetSummary()}) + crlf;
      }
    } catch (...) {
      devices.EndRead();
      throw;
    }
    devices.EndRead();
    return text;
  };
  QString text = describe(adtPlayback, QStringLiteral("Playback"), playback) + crlf + crlf +
                 describe(adtRecording, QStringLiteral("Record"), record);
  text.chop(crlf.size());  // the text ends with the last device line
  return text;
}

// ---- the start-up routine

int StartApplication(const TStartupEnvironment& environment) {
  const TStartupMessage show =
      environment.ShowMessage ? environment.ShowMessage : TStartupMessage(&WriteToStandardError);
  const QString programFolder = environment.ProgramFolder.isEmpty()
                                    ? GetProgramFolder()
                                    : WithTrailingSlash(environment.ProgramFolder);

  // The program's texts come from its own catalogue domain.
  ::textdomain(kTextDomain);
  TStartupValues& values = StartupValues();
  // Clears what an earlier call or parse left behind; the reference stays valid because the object
  // itself is kept.
  values = TStartupValues();
  // Has to come before the command line is parsed, since the warning about "-sleep" is already a
  // translated text.
  values.CatalogueFolder = ReadLocalSetting(QStringLiteral("Locale"));
  if (!values.CatalogueFolder.isEmpty()) BindTranslationFolder(values.CatalogueFolder);

  values.OtherArguments = TStringsAdapter::Create();
  QStringList params = SplitCommandLine(
      environment.CommandLine.isEmpty() ? ProcessCommandLine() : environment.CommandLine);
  // The first entry is the program name, also in a command line given through the environment,
  // which therefore must include it.
  if (!params.isEmpty()) params.removeFirst();
  ParseCommandLine(params, values, show);

  // The wait comes before the root folder is resolved or created.
  if (values.Sleep > 0) Clock::Current().SleepFor(std::chrono::seconds(values.Sleep));

  // Replaces the raw switch value with the final folder. The code below appends names to it
  // directly and relies on its closing "/".
  values.RootFolder = ResolveRootFolder(values.RootFolder, programFolder);
  // A folder that already exists counts as success, so this fails only when the path cannot be
  // made.
  if (!QDir().mkpath(values.RootFolder)) {
    show(FillS(Tr("Fatal: Unable to create root folder %s"), {values.RootFolder}));
    return 1;
  }
  try {
    ForceConfigFolder(values.RootFolder + QStringLiteral("config"));
  } catch (const Exception&) {
    show(FillS(Tr("Fatal: Unable to create config folder %s"),
               {values.RootFolder + QStringLiteral("config")}));
    return 1;
  }
  // From here on a crash is reported in the root folder, also before the instance's settings
  // are read.
  {
    // Changes a copy of the current settings, so everything but the report file stays as it was.
    TCrashReportSettings settings = GetCrashReportSettings();
    settings.ReportFile = values.RootFolder + QStringLiteral("bugreport.txt");
    SetCrashReportSettings(settings);
    SetCrashReportField(QStringLiteral("ProgramVersion"),
                        QLatin1Char('v') + GetProgramVersionString(true, true));
  }

  // The configuration's own reader finds the interface language in the file the configuration
  // pages write it to; no instance exists yet.
  SetInterfaceLanguage(
      CreateIniFileConfiguration(values.RootFolder + QStringLiteral("config/"))
          ->ReadString(ccGUI, QStringLiteral("General"), QStringLiteral("Locale"), QString()));

  const TModuleClassList& classes =
      environment.Classes != nullptr ? *environment.Classes : ModuleClasses();
  // A pointer, because the reference found inside the try block is needed after it. It refers to
  // the class in use, so the class list must outlive the window's creation.
  const TMainWindowClass* windowClass = nullptr;
  try {
    windowClass = &RequireMainWindowClass(classes, values.Mode);
  } catch (const Exception& error) {
    show(Translate(error.Message()));
    return 1;
  }

  // Owned here so that the window can be freed at a chosen point below, before messages are shown
  // or errors travel on.
  std::unique_ptr<TBaseMainWindow> window =
      windowClass->Create(values.RootFolder, values.Mode, values.IconText, values.InstanceName);
  try {
    // An instance that does not offer these services skips device description and crash settings
    // and goes straight to Run.
    if (auto services = std::dynamic_pointer_cast<IInstanceServices>(window->Instance())) {
      Ref<ILogger> logger = services->GetLogger();
      // Captures local variables by reference, so it must not be kept beyond this block. A warning
      // goes to the log, if there is one, and is shown as well.
      auto warn = [&](const QString& text) {
        if (logger) logger->SystemLog(lcWarning, text);
        show(text);
      };
      // All three are dereferenced below; if one is missing, the audio description stays empty.
      if (services->GetDeviceConfig() && services->GetPlaybackDevices() &&
          services->GetRecordDevices()) {
        values.AudioDescription = DescribeAudioDeviceAssignment(*services->GetDeviceConfig(),
                                                                *services->GetPlaybackDevices(),
                                                                *services->GetRecordDevices());
      }
      if (Ref<IConfiguration> config = services->GetConfig()) {
        // Done before Run, so the configured report file and freeze timeout are already set while
        // the role works.
        ConfigureCrashReporter(*config, values.RootFolder, values.AudioDescription, warn);
      }
    }
    window->Run(values.OtherArguments);
  } catch (...) {
    // The instance is finalised before the error goes on to the crash reporter.
    window.reset();
    // The start-up values live as long as the process, so the list would otherwise be held until
    // the process ends.
    values.OtherArguments.reset();
    throw;
  }
  // Message and exit code belong to the window and must be fetched before it is freed.
  const QString endMessage = window->EndMessage();
  const int exitCode = window->ExitCode();
  window.reset();
  values.OtherArguments.reset();
  // A message outranks the window's own exit code: with a message and a code of 5 the process
  // still ends with 1.
  if (!endMessage.isEmpty()) {
    show(Translate(endMessage));
    return 1;
  }
  return exitCode;
}

}  // namespace velora
