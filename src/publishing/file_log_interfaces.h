// The publishers that write local files: "File" writes one text line per item start and/or stop,
// "SystemLogFile" keeps a second system log of chosen categories, "XML" writes a document made
// from a template at each item start and/or stop. They write on the logger's thread.
//
// File names are templates whose item-derived values cannot add or climb folders. A file that is
// replaced ("Overwrite", every XML document) is written beside the old one and renamed over it, so
// a reader never sees half a file; an append opens, writes, flushes and closes per entry. New UTF-8
// files start without a byte-order mark, which simple readers of now-playing files would show.
#pragma once

#include "application/logger.h"
#include "framework/enum_helpers.h"
#include "publishing/log_interface.h"

namespace velora {

VELORA_ENUM(TLoggingScopeOption, "lso", (lsoOnStart, lsoOnStop),
            ("Execute when starting an item", "Execute when stopping an item"))
using TLoggingScopeOptions = TSet<TLoggingScopeOption>;

class TBaseFileLogInterface : public TBaseLogInterface {
public:
  using TBaseLogInterface::TBaseLogInterface;
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  QString GetCaption() override;
  QString GetFilename();
  void SetFilename(const QString& iValue);
  bool GetOverwrite();
  void SetOverwrite(bool iValue);
  bool GetUTF8Encoding();
  void SetUTF8Encoding(bool iValue);

protected:
  Ref<IConfigValues> DoGetConfig() override;
  void DoSetConfig(const Ref<IConfigValues>& config) override;
  // Writes `line` plus CR LF to `fileName`: appended, or (with "Overwrite") replacing the file.
  void WriteLine(const QString& fileName, const QString& line);

  QString fFilename;
  bool fOverwrite = false;
  bool fUTF8Encoding = false;
};

class TFileLogInterface : public TBaseFileLogInterface {
public:
  using TBaseFileLogInterface::TBaseFileLogInterface;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  QString GetStartFormat();
  void SetStartFormat(const QString& iValue);
  QString GetStopFormat();
  void SetStopFormat(const QString& iValue);

protected:
  Ref<IConfigValues> DoGetConfig() override;
  void DoSetConfig(const Ref<IConfigValues>& config) override;
  void DoStartLog(const Ref<IPlaylist>& iItems, uint8_t iRegion, const QString& iUniqueID) override;
  void DoStopLog(const Ref<IPlaylist>& iItems, uint8_t iRegion, TTimeValue iDuration,
                 const QString& iUniqueID) override;

private:
  void WriteEntry(const QString& format, const Ref<IPlaylist>& items, TTimeValue duration, const QString& uniqueID);

  QString fStartFormat;
  QString fStopFormat;
};

class TSystemLogFileLogInterface : public TBaseFileLogInterface {
public:
  explicit TSystemLogFileLogInterface(Ref<IInstanceData> instance);
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  TLogCategories GetCategories();
  void SetCategories(TLogCategories iValue);

protected:
  Ref<IConfigValues> DoGetConfig() override;
  void DoSetConfig(const Ref<IConfigValues>& config) override;
  void DoSystemLog(int iCategory, const QString& iMessage) override;

private:
  TLogCategories fCategories;
};

class TXMLLogInterface : public TBaseLogInterface {
public:
  explicit TXMLLogInterface(Ref<IInstanceData> instance);
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  QString GetCaption() override;
  QString GetFilename();
  void SetFilename(const QString& iValue);
  QString GetXMLTemplate();
  void SetXMLTemplate(const QString& iValue);
  TLoggingScopeOptions GetScope();
  void SetScope(TLoggingScopeOptions iValue);

protected:
  Ref<IConfigValues> DoGetConfig() override;
  void DoSetConfig(const Ref<IConfigValues>& config) override;
  void DoStartLog(const Ref<IPlaylist>& iItems, uint8_t iRegion, const QString& iUniqueID) override;
  void DoStopLog(const Ref<IPlaylist>& iItems, uint8_t iRegion, TTimeValue iDuration,
                 const QString& iUniqueID) override;

private:
  void WriteDocument(const Ref<IPlaylist>& items, TTimeValue duration, const QString& uniqueID);

  QString fFilename;
  QString fXMLTemplate;
  TLoggingScopeOptions fScope;
};

}  // namespace velora
