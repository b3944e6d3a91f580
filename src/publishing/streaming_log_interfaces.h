// The streaming servers' title updates ("Shoutcast", "Icecast2") and the now-playing services
// ("TuneIn", "Radioplayer"). Every call leaves on the interface's own worker in report order; a
// failure is logged as "HTTP call to %s failed: %s" and the next report goes out.
//
// The streaming kinds change the title when an item starts; with a publishing delay the title
// waits in the dispatcher as a "TITLEUPDATE" message to the interface's own queue, so that it
// changes when the listeners hear the item.
#pragma once

#include "base/clock.h"
#include "publishing/log_interface.h"

namespace velora {

class TBaseStreamingLogInterface : public TBaseLogInterface {
 public:
  using TBaseLogInterface::TBaseLogInterface;
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  QString GetCaption() override;
  QString GetURL();
  void SetURL(const QString& iValue);
  QString GetPassword();
  void SetPassword(const QString& iValue);
  QString GetLogFormat();
  void SetLogFormat(const QString& iValue);

  // The request that sets the title (also for tests: the address that leaves).
  virtual QString TitleURL(const QString& iTitle) = 0;

 protected:
  Ref<IConfigValues> DoGetConfig() override;
  void DoSetConfig(const Ref<IConfigValues>& config) override;
  // Delayed titles wait for their time as messages to this queue (none without an instance).
  std::unique_ptr<TMessageQueue> CreateMessageQueue() override {
    return GetInstance() ? NewDefaultQueue() : nullptr;
  }
  void HandleMessage(const Ref<IBaseMessage>& message) override;
  void DoStartLog(const Ref<IPlaylist>& iItems, uint8_t iRegion, const QString& iUniqueID) override;
  void UpdateTitle(const QString& iTitle);

  QString fURL;
  QString fPassword;
  QString fLogFormat;
};

class TShoutcastLogInterface : public TBaseStreamingLogInterface {
 public:
  using TBaseStreamingLogInterface::TBaseStreamingLogInterface;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  QString TitleURL(const QString& iTitle) override;
};

class TIcecast2LogInterface : public TBaseStreamingLogInterface {
 public:
  using TBaseStreamingLogInterface::TBaseStreamingLogInterface;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  QString GetMount();
  void SetMount(const QString& iValue);
  QString GetUser();
  void SetUser(const QString& iValue);
  QString TitleURL(const QString& iTitle) override;

 protected:
  Ref<IConfigValues> DoGetConfig() override;
  void DoSetConfig(const Ref<IConfigValues>& config) override;

 private:
  QString fMount;
  QString fUser;
};

// The service's address is read from "Host" (default: the service's own host name).
class TTuneInLogInterface : public TBaseLogInterface {
 public:
  using TBaseLogInterface::TBaseLogInterface;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  QString GetHost();
  void SetHost(const QString& iValue);
  QString GetPartnerID();
  void SetPartnerID(const QString& iValue);
  QString GetPartnerKey();
  void SetPartnerKey(const QString& iValue);
  QString GetStationID();
  void SetStationID(const QString& iValue);
  QString RequestURL(const Ref<IPlaylistItem>& item);

 protected:
  Ref<IConfigValues> DoGetConfig() override;
  void DoSetConfig(const Ref<IConfigValues>& config) override;
  void DoStartLog(const Ref<IPlaylist>& iItems, uint8_t iRegion, const QString& iUniqueID) override;

 private:
  QString fHost;
  QString fPartnerID;
  QString fPartnerKey;
  QString fStationID;
};

class TRadioplayerLogInterface : public TBaseLogInterface {
 public:
  using TBaseLogInterface::TBaseLogInterface;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  QString GetHost();
  void SetHost(const QString& iValue);
  QString GetUser();
  void SetUser(const QString& iValue);
  QString GetPassword();
  void SetPassword(const QString& iValue);
  QString GetStationID();
  void SetStationID(const QString& iValue);
  QString GetArtistFormat();
  void SetArtistFormat(const QString& iValue);
  QString GetTitleFormat();
  void SetTitleFormat(const QString& iValue);
  QString GetTrustedCertificate();
  void SetTrustedCertificate(const QString& iValue);

 protected:
  Ref<IConfigValues> DoGetConfig() override;
  void DoSetConfig(const Ref<IConfigValues>& config) override;
  void DoStartLog(const Ref<IPlaylist>& iItems, uint8_t iRegion, const QString& iUniqueID) override;

 private:
  QString fHost;
  QString fUser;
  QString fPassword;
  QString fStationID;
  QString fArtistFormat = QStringLiteral("%a");
  QString fTitleFormat = QStringLiteral("%b");
  QString fTrustedCertificate;
};

// "YYYY-MM-DDThh:mm:ss" of a system time in UTC, the start time the ingestor takes.
QString RadioplayerStartTime(SystemTimePoint time);

}  // namespace velora
