// The web publishers: "HTTPGET" sends user-defined parameters in the query string, "HTTPPOST" as
// an URL-encoded form and "HTTPPOSTMultipart" as a multipart form. The parameter values are
// templates expanded on the logger's thread when the report arrives; the request itself leaves on
// the interface's own worker, in report order, so a slow or hung service delays only its own
// interface and never the logger.
#pragma once

#include <mutex>
#include <optional>

#include "framework/strings.h"
#include "publishing/log_interface.h"

namespace velora {

class IBaseHTTPLogInterface : public virtual IInterface {
 public:
  static constexpr const char* IID = "{6D0B2F51-8E3C-4D47-A0C2-5B8F3E1D9A72}";
  // The parameter list itself ("name=value" lines, values are templates).
  virtual Ref<IStrings> GetParameters() = 0;
};

class TBaseHTTPLogInterface : public TBaseLogInterface, public IBaseHTTPLogInterface {
 public:
  explicit TBaseHTTPLogInterface(Ref<IInstanceData> instance);
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  QString GetCaption() override;
  Ref<IStrings> GetParameters() override { return fParameters; }
  QString GetBaseURL();
  void SetBaseURL(const QString& iValue);
  QString GetUser();
  void SetUser(const QString& iValue);
  QString GetPassword();
  void SetPassword(const QString& iValue);
  bool GetOnStart();
  void SetOnStart(bool iValue);
  bool GetOnStop();
  void SetOnStop(bool iValue);
  bool GetUTF8Encoding();
  void SetUTF8Encoding(bool iValue);

 protected:
  Ref<IConfigValues> DoGetConfig() override;
  void DoSetConfig(const Ref<IConfigValues>& config) override;
  void DoStartLog(const Ref<IPlaylist>& iItems, uint8_t iRegion, const QString& iUniqueID) override;
  void DoStopLog(const Ref<IPlaylist>& iItems, uint8_t iRegion, TTimeValue iDuration,
                 const QString& iUniqueID) override;
  virtual void SendRequest(const Ref<IPlaylist>& iItems, uint8_t iRegion, TTimeValue iDuration,
                           const QString& iUniqueID) = 0;

  // The parameters with their values expanded, in list order.
  QList<std::pair<QString, QString>> ExpandedParameters(const Ref<IPlaylist>& items,
                                                        TTimeValue duration,
                                                        const QString& uniqueID);
  // "BaseURL" with "User" and "Password" as its user information.
  QUrl URLWithCredentials();
  // A parameter value in the request's encoding: UTF-8 form encoding, or the legacy code page
  // percent-encoded when "UTF8Encoding" is off.
  QString EncodeValue(const QString& value);

  QString fBaseURL;
  QString fUser;
  QString fPassword;
  Ref<IStrings> fParameters;
  bool fOnStart = true;
  bool fOnStop = false;
  bool fUTF8Encoding = true;
};

class THTTPGetLogInterface : public TBaseHTTPLogInterface {
 public:
  using TBaseHTTPLogInterface::TBaseHTTPLogInterface;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  // The URL the request goes to: the base's own query first, then the parameters.
  QString RequestURL(const Ref<IPlaylist>& items, TTimeValue duration, const QString& uniqueID);

 protected:
  void SendRequest(const Ref<IPlaylist>& iItems, uint8_t iRegion, TTimeValue iDuration,
                   const QString& iUniqueID) override;

 private:
  // The base URL taken apart once per setting rather than once per report: parsing and
  // re-encoding it was a good part of a report's cost on the logger's thread.
  struct TSplitBase {
    QString baseURL, user, password;
    QString address;  // scheme, user information, host, path
    QString query;
    QString fragment;
  };
  std::mutex fSplitMutex;
  std::optional<TSplitBase> fSplit;
};

class THTTPPostLogInterface : public TBaseHTTPLogInterface {
 public:
  using TBaseHTTPLogInterface::TBaseHTTPLogInterface;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

 protected:
  void SendRequest(const Ref<IPlaylist>& iItems, uint8_t iRegion, TTimeValue iDuration,
                   const QString& iUniqueID) override;
};

// Always UTF-8 and without delay; a failure is reported as a logging error of the interface.
class THTTPPostMultipartLogInterface : public TBaseHTTPLogInterface {
 public:
  using TBaseHTTPLogInterface::TBaseHTTPLogInterface;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

 protected:
  void SendRequest(const Ref<IPlaylist>& iItems, uint8_t iRegion, TTimeValue iDuration,
                   const QString& iUniqueID) override;
};

// The text of `value` in the legacy code page, each byte outside the unreserved set as "%XX".
QString URLEncodeLegacy(const QString& value);

}  // namespace velora
