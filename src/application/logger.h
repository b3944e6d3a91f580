// The instance's two logs. The system log is a stream of categorised text lines written by every
// part of the program from any thread; the playback log records every item that plays through
// logging tickets, whose creation and release mark the item's start and stop. Callers only post
// messages: the logger hears its own messages on a thread of its own, where it passes them to the
// log interfaces, keeps the in-memory entry list and appends lines to the system log file.
//
// The system log file is UTF-8 with CR LF line ends, one line per entry: the computer's local time
// "yyyy-mm-dd hh:nn:ss", a tab, the category's caption, a tab, the text. It is opened, appended,
// flushed and closed for every line. A line that cannot be written is counted, and the first
// failure after a good write (or at start) is reported once in the in-memory log.
#pragma once

#include <QString>
#include <QVariant>
#include <array>
#include <atomic>
#include <cstdint>

#include "application/config_object_list.h"
#include "application/streaming_services.h"
#include "framework/base_list.h"
#include "framework/enum_helpers.h"
#include "framework/time_values.h"
#include "framework/update_object.h"

namespace velora {

class IConfiguration;
class IInstanceServices;

VELORA_ENUM(TLogCategory, "lc", (lcInfo, lcError, lcWarning, lcStatus, lcPlaylist, lcDebug, lcUnknown),
            ("Information", "Error", "Warning", "Status", "Playlist", "Debug", "Unknown"))
using TLogCategories = TSet<TLogCategory>;
inline constexpr int kLogCategoryCount = 7;

// A time as system log files write it: "yyyy-mm-dd hh:nn:ss" whatever the user's locale.
QString LogFileTimeStamp(TDateTime local);

// Interface references travel in message data as QVariants of Ref<IInterface>.
QVariant InterfaceToVariant(const Ref<IInterface>& value);
Ref<IInterface> VariantToInterface(const QVariant& value);

class ILogEntry : public virtual IInterface {
public:
  static constexpr const char* IID = "{5C5EFDBC-F00B-4C21-B990-C81B7EB37DB5}";
  virtual uint32_t GetSerial() = 0;
  // The instance's corrected time when the line was handled.
  virtual TDateTime GetTime() = 0;
  virtual TLogCategory GetCategory() = 0;
  virtual QString GetSender() = 0;
  virtual QString GetMessage() = 0;
};

// One line of the system log. Serials come from one counter for the whole process, from 1 on.
class TLogEntry final : public ILogEntry {
public:
  TLogEntry(TDateTime time, TLogCategory category, QString sender, QString message);
  uint32_t GetSerial() override { return fSerial; }
  TDateTime GetTime() override { return fTime; }
  TLogCategory GetCategory() override { return fCategory; }
  QString GetSender() override { return fSender; }
  QString GetMessage() override { return fMessage; }

private:
  const uint32_t fSerial;
  const TDateTime fTime;
  const TLogCategory fCategory;
  const QString fSender;
  const QString fMessage;
};

class ILogEntryList : public virtual IBaseList {
public:
  static constexpr const char* IID = "{5A142FDA-D640-47C0-9155-C73AA50CB138}";
  // Both under the read lock; EListError outside the list.
  virtual Ref<ILogEntry> GetItem(int iIndex) = 0;
  virtual int GetEntryCount(TLogCategory iCategory) = 0;
};

// The in-memory system log that the log viewer shows; it counts its entries per category at the
// end of every update.
class TLogEntryList final : public TBaseList, public virtual ILogEntryList {
public:
  using TBaseList::TBaseList;
  Ref<ILogEntry> GetItem(int iIndex) override;
  int GetEntryCount(TLogCategory iCategory) override;

protected:
  void DoUpdate() override;

private:
  std::array<int, kLogCategoryCount> fEntryCount{};
};

class ILogInterfaceList : public virtual IConfigObjectList {
public:
  static constexpr const char* IID = "{E6AEB200-EAA1-44CE-AADE-36952DD1E384}";
  virtual Ref<ILogInterface> GetItem(int iIndex) = 0;
  virtual void StartLog(const Ref<IInterface>& iItem, uint8_t iRegion, bool iOnAir, const QString& iUniqueID) = 0;
  virtual void StopLog(const Ref<IInterface>& iItem, uint8_t iRegion, bool iOnAir, const QString& iUniqueID,
                       TTimeValue iDuration) = 0;
  virtual void SystemLog(TLogCategory iCategory, const QString& iMessage) = 0;
};

class ILogger;

// The configured log interfaces (category "logging", sections "LogInterface0", "LogInterface1"
// ...). Each call reaches every interface in list order under the list's read lock; an interface
// that raises is logged as "Logging error (%s): %s" (local only when the failing call was a system
// line, so a failing interface cannot feed itself) and the next one is called.
class TLogInterfaceList final : public TConfigObjectList, public virtual ILogInterfaceList {
public:
  using TConfigObjectList::TConfigObjectList;
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  QString GetGUID() override { return QString::fromLatin1(ILogInterfaceList::IID); }
  QString GetItemGUID() override { return QString::fromLatin1(ILogInterface::IID); }

  Ref<ILogInterface> GetItem(int iIndex) override;
  void StartLog(const Ref<IInterface>& iItem, uint8_t iRegion, bool iOnAir, const QString& iUniqueID) override;
  void StopLog(const Ref<IInterface>& iItem, uint8_t iRegion, bool iOnAir, const QString& iUniqueID,
               TTimeValue iDuration) override;
  void SystemLog(TLogCategory iCategory, const QString& iMessage) override;

  // Where errors of the interfaces are logged; without a logger they go to the framework's error log.
  void SetLogger(const std::weak_ptr<ILogger>& logger) { fLogger = logger; }

private:
  void CallEach(bool systemLine, const std::function<void(ILogInterface&)>& call);
  std::weak_ptr<ILogger> fLogger;
};

// Held by whatever plays an item; the holder lets it go when the item stops.
class ILoggingTicket : public virtual IUpdateObject {
public:
  static constexpr const char* IID = "{77636B06-E848-4B87-8359-E38BAC9EECE9}";
  // The seconds of the item that were heard, as the audio engine counted them; the stop reports
  // them instead of the clock time since the start. The holder sets it just before it lets go.
  virtual void SetHeardDuration(TTimeValue iSeconds) = 0;
};

class ILogger : public virtual IUpdateObject {
public:
  static constexpr const char* IID = "{319C7CA4-3F0F-48A9-906C-5C96E48B32A0}";
  virtual Ref<ILogInterfaceList> GetLogInterfaces() = 0;
  virtual Ref<ILogEntryList> GetEntries() = 0;
  // Reads the log interfaces from the configuration.
  virtual void LoadConfig() = 0;
  // Send "ITEM_START" and "ITEM_STOP"; tickets call them.
  virtual void InternalStartLog(const Ref<IInterface>& iItem, uint8_t iRegion, bool iOnAir,
                                const QString& iUniqueID) = 0;
  virtual void InternalStopLog(const Ref<IInterface>& iItem, uint8_t iRegion, bool iOnAir, const QString& iUniqueID,
                               TTimeValue iDuration) = 0;
  // A new ticket; none when the device does not log (unknown or muted). An empty device ID logs.
  // A play on an unknown device is reported as a warning line naming the device.
  virtual Ref<ILoggingTicket> StartLog(const Ref<IInterface>& iItem, uint8_t iRegion,
                                       const QString& iPlaybackDeviceID) = 0;
  // Sends "ITEM_CURRENTTITLE" when the device logs.
  virtual void CurrentTitleLog(const Ref<IInterface>& iItem, const QString& iPlaybackDeviceID, uint8_t iRegion,
                               const QString& iTitle) = 0;
  // Sends "LOGGER_SYSTEMLOG"; a local-only line reaches only the in-memory list. The text goes out
  // with its secrets redacted and its control characters (line breaks, tabs) made blanks.
  virtual void SystemLog(TLogCategory iCategory, const QString& iMessage, bool iLocalOnly = false) = 0;
};

class TLogger final : public TUpdateObject, public virtual ILogger {
public:
  // Reads the system log file settings and the entry limit from `configuration` (category
  // "Velora"); a change takes effect at the next start.
  TLogger(Ref<IInstanceData> instance, Ref<IConfiguration> configuration);
  ~TLogger() override;

  // Starts the logger's thread hearing the logger's own messages.
  void AfterConstruction() override;

  // `text` with every control character (C0, DEL, C1, the Unicode line and paragraph separators)
  // replaced by a blank, so that it stays one line and three columns in the system log file.
  static QString SingleLogLine(const QString& text);

  Ref<ILogInterfaceList> GetLogInterfaces() override { return fLogInterfaces; }
  Ref<ILogEntryList> GetEntries() override { return fLogEntries; }
  void LoadConfig() override;
  void InternalStartLog(const Ref<IInterface>& iItem, uint8_t iRegion, bool iOnAir,
                        const QString& iUniqueID) override;
  void InternalStopLog(const Ref<IInterface>& iItem, uint8_t iRegion, bool iOnAir, const QString& iUniqueID,
                       TTimeValue iDuration) override;
  Ref<ILoggingTicket> StartLog(const Ref<IInterface>& iItem, uint8_t iRegion,
                               const QString& iPlaybackDeviceID) override;
  void CurrentTitleLog(const Ref<IInterface>& iItem, const QString& iPlaybackDeviceID, uint8_t iRegion,
                       const QString& iTitle) override;
  void SystemLog(TLogCategory iCategory, const QString& iMessage, bool iLocalOnly = false) override;

  // Lines that could not be written to the system log file since the start.
  int GetLogFileErrorCount() const { return fLogFileErrors.load(); }

protected:
  std::unique_ptr<TMessageQueue> CreateMessageQueue() override;
  void HandleMessage(const Ref<IBaseMessage>& message) override;

private:
  // Whether plays on the device are logged; `known` (when given) tells whether the device exists.
  bool DeviceLogs(const QString& deviceID, bool* known = nullptr);
  TDateTime CorrectedNow();
  void AddEntry(TLogCategory category, const QString& text);
  void WriteLogFile(TLogCategory category, const QString& text);

  IInstanceServices* Services() const;

  Ref<IConfiguration> fConfiguration;
  Ref<TLogInterfaceList> fLogInterfaces;
  Ref<TLogEntryList> fLogEntries;
  QString fLogFile;
  TLogCategories fLogFileCategories;
  int32_t fLogEntryLimit = 10000;
  std::atomic<int> fLogFileErrors{0};
  bool fLogFileFailing = false;  // logger thread only
};

}  // namespace velora
