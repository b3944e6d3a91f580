// The action kinds that reach the network: play or insert a file from a network address, download
// a file by HTTP, HTTPS or FTP to a local path, and send an e-mail. Downloads and mails run on the
// thread that runs the list (usually the instance's background execution thread), so a slow
// server holds up only the actions after them.
#pragma once

#include "model/action.h"
#include "model/standard_action_kinds.h"

namespace velora {

class IPlaylistItem;

// A file item played from a network address. The address is expanded (with aoUseVariables) for
// the run's time; the title is taken as written. The item reads its data through the file
// manager when it plays; nothing of the file is read when the action runs.
class TBaseNetworkFileAction : public TBaseURLAction {
public:
  using TBaseURLAction::TBaseURLAction;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  // A new file item for the expanded address, titled ItemTitle.
  Ref<IPlaylistItem> DoGetItem(int iTimeOffset);

protected:
  // Inserts the item at the control's next index (the top when it has none), inside the control's
  // update bracket; with iPlay then fades to it when the control was playing, else starts it.
  void InsertItem(int iDefaultPlaylist, int iTimeOffset, bool iPlay);
};

class TPlayNetworkFileAction final : public TBaseNetworkFileAction {
public:
  using TBaseNetworkFileAction::TBaseNetworkFileAction;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

protected:
  void DoExecute(int iDefaultPlaylist, int iTimeOffset) override { InsertItem(iDefaultPlaylist, iTimeOffset, true); }
};

class TInsertNetworkFileAction final : public TBaseNetworkFileAction {
public:
  using TBaseNetworkFileAction::TBaseNetworkFileAction;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

protected:
  void DoExecute(int iDefaultPlaylist, int iTimeOffset) override { InsertItem(iDefaultPlaylist, iTimeOffset, false); }
};

class IDownloadFileAction : public virtual IAction {
public:
  static constexpr const char* IID = "{6F4F14E0-CC8F-4AE8-81F1-D8CB79613B1E}";
  virtual QString GetURL() = 0;
  virtual void SetURL(const QString& iValue) = 0;
  virtual QString GetLocalFilename() = 0;
  virtual void SetLocalFilename(const QString& iValue) = 0;
  virtual QString GetUser() = 0;
  virtual void SetUser(const QString& iValue) = 0;
  virtual QString GetPassword() = 0;
  virtual void SetPassword(const QString& iValue) = 0;
};

// Downloads URL (http, https or ftp) to LocalFilename, replacing that file only once the whole
// file arrived. User and Password replace any user information of the URL; they travel as
// protocol fields, and the URL is logged without them. The password is stored in the "base64:"
// form. No placeholders are expanded.
class TDownloadFileAction final : public TBaseAction, public virtual IDownloadFileAction {
public:
  using TBaseAction::TBaseAction;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  // "Download file: <URL without user information>".
  QString GetCaption() override;
  QString GetURL() override;
  void SetURL(const QString& iValue) override;
  QString GetLocalFilename() override;
  void SetLocalFilename(const QString& iValue) override;
  QString GetUser() override;
  void SetUser(const QString& iValue) override;
  QString GetPassword() override;
  void SetPassword(const QString& iValue) override;

protected:
  void DoExecute(int iDefaultPlaylist, int iTimeOffset) override;

private:
  QString fURL, fLocalFilename, fUser, fPassword;
};

class ISendEmailAction : public virtual IAction {
public:
  static constexpr const char* IID = "{11AE2797-DEB4-41BA-A9CE-7BDD1B35117C}";
  virtual QString GetRecipient() = 0;
  virtual void SetRecipient(const QString& iValue) = 0;
  virtual QString GetSubject() = 0;
  virtual void SetSubject(const QString& iValue) = 0;
  virtual QString GetBody() = 0;
  virtual void SetBody(const QString& iValue) = 0;
};

// Sends a plain-text mail with the instance's SMTP settings; an empty recipient means the
// configured default recipient. With aoUseVariables the subject and body are expanded for the
// current corrected time: a mail reports when it is sent, so no time offset applies.
class TSendEmailAction final : public TBaseAction, public virtual ISendEmailAction {
public:
  using TBaseAction::TBaseAction;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  QString GetRecipient() override;
  void SetRecipient(const QString& iValue) override;
  QString GetSubject() override;
  void SetSubject(const QString& iValue) override;
  QString GetBody() override;
  void SetBody(const QString& iValue) override;

protected:
  void DoExecute(int iDefaultPlaylist, int iTimeOffset) override;

private:
  QString fRecipient, fSubject, fBody;
};

}  // namespace velora
