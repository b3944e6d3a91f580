// Text logs of other makers' music and traffic schedulers: one line per element naming an item of
// the shared music database (or, in TPI logs, a file). Each format only says how a line gives its
// hour, block and ID; the line loop, the error items for bad lines and the lookup come from the
// line importer base. Where a log gives only an hour, the first item of each hour starts that hour
// at a hard fixed time when the whole file is read; read one hour at a time, the items keep their
// timing.
#pragma once

#include "exchange/line_based_importer.h"
#include "model/item_types.h"

namespace velora {

// TPI: comma (or tab) separated lines "start,timing,type,value,title,artist,item type" with block
// markers and options; file paths resolve against the log's folder. UTF-8.
class TTPIPlaylistImporter : public TLineBasedPlaylistImporter {
public:
  using TLineBasedPlaylistImporter::TLineBasedPlaylistImporter;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

protected:
  TImportTextEncoding GetEncoding() override { return TImportTextEncoding::UTF8; }
  void BeginFile(const Ref<IPlaylist>& iResult, int iHour, int iBlock, const Ref<IDatabase>& iReferenceDatabase,
                 TFileImportTasks iTasks) override;
  void ProcessLine(const QString& iLine, const Ref<IPlaylist>& iResult, int iHour, int iBlock,
                   TFileImportTasks iTasks, const Ref<IProgressIndicator>& iProgressIndicator) override;

  TPlaylistItemType fOverrideItemType = pitUnknown;  // forced onto file items; pitUnknown: none
  TFileImportTasks fImportTasks;                      // tasks for file items
};

// "... hh:mm:ss <blanks> ID ..." anywhere in the line.
class TPowergoldPlaylistImporter : public TLineBasedPlaylistImporter {
public:
  using TLineBasedPlaylistImporter::TLineBasedPlaylistImporter;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

protected:
  void ProcessLine(const QString& iLine, const Ref<IPlaylist>& iResult, int iHour, int iBlock,
                   TFileImportTasks iTasks, const Ref<IProgressIndicator>& iProgressIndicator) override;
};

// Comma text "hh:mm...,ID,...".
class TMusicMasterPlaylistImporter : public TLineBasedPlaylistImporter {
public:
  using TLineBasedPlaylistImporter::TLineBasedPlaylistImporter;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

protected:
  void ProcessLine(const QString& iLine, const Ref<IPlaylist>& iResult, int iHour, int iBlock,
                   TFileImportTasks iTasks, const Ref<IProgressIndicator>& iProgressIndicator) override;
};

// "ID hh:mm:ss" or "ID hh mm ss".
class TMusicGenPlaylistImporter : public TLineBasedPlaylistImporter {
public:
  using TLineBasedPlaylistImporter::TLineBasedPlaylistImporter;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

protected:
  void ProcessLine(const QString& iLine, const Ref<IPlaylist>& iResult, int iHour, int iBlock,
                   TFileImportTasks iTasks, const Ref<IProgressIndicator>& iProgressIndicator) override;
};

// Comma text of at least six values "hh:mm,?,ID,...": each new hh:mm starts at that time.
class TUkimediaPlaylistImporter : public TLineBasedPlaylistImporter {
public:
  using TLineBasedPlaylistImporter::TLineBasedPlaylistImporter;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

protected:
  void ProcessLine(const QString& iLine, const Ref<IPlaylist>& iResult, int iHour, int iBlock,
                   TFileImportTasks iTasks, const Ref<IProgressIndicator>& iProgressIndicator) override;
};

// "hhmm number ID": the minute is the block. The two classes differ in the kind of ID.
class TBaseRadiohostCSCPlaylistImporter : public TLineBasedPlaylistImporter {
public:
  using TLineBasedPlaylistImporter::TLineBasedPlaylistImporter;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

protected:
  void ProcessLine(const QString& iLine, const Ref<IPlaylist>& iResult, int iHour, int iBlock,
                   TFileImportTasks iTasks, const Ref<IProgressIndicator>& iProgressIndicator) override;
  virtual Ref<IPlaylistItem> CreateItemFromID(const QString& iID) = 0;
};

class TRadiohostCSCInternalIDPlaylistImporter : public TBaseRadiohostCSCPlaylistImporter {
public:
  using TBaseRadiohostCSCPlaylistImporter::TBaseRadiohostCSCPlaylistImporter;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

protected:
  Ref<IPlaylistItem> CreateItemFromID(const QString& iID) override { return CreateItemByID(iID, lmDatabaseID); }
};

class TRadiohostCSCExternalIDPlaylistImporter : public TBaseRadiohostCSCPlaylistImporter {
public:
  using TBaseRadiohostCSCPlaylistImporter::TBaseRadiohostCSCPlaylistImporter;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

protected:
  Ref<IPlaylistItem> CreateItemFromID(const QString& iID) override { return CreateItemByID(iID, lmExternalID); }
};

// "hh:mm:ss " and a 20-character ID column: the minute is the block.
class TBaseNaturalLogPlaylistImporter : public TLineBasedPlaylistImporter {
public:
  using TLineBasedPlaylistImporter::TLineBasedPlaylistImporter;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

protected:
  void ProcessLine(const QString& iLine, const Ref<IPlaylist>& iResult, int iHour, int iBlock,
                   TFileImportTasks iTasks, const Ref<IProgressIndicator>& iProgressIndicator) override;
  virtual Ref<IPlaylistItem> CreateItemFromID(const QString& iID) = 0;
};

class TNaturalLogInternalIDPlaylistImporter : public TBaseNaturalLogPlaylistImporter {
public:
  using TBaseNaturalLogPlaylistImporter::TBaseNaturalLogPlaylistImporter;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

protected:
  Ref<IPlaylistItem> CreateItemFromID(const QString& iID) override { return CreateItemByID(iID, lmDatabaseID); }
};

class TNaturalLogExternalIDPlaylistImporter : public TBaseNaturalLogPlaylistImporter {
public:
  using TBaseNaturalLogPlaylistImporter::TBaseNaturalLogPlaylistImporter;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

protected:
  Ref<IPlaylistItem> CreateItemFromID(const QString& iID) override { return CreateItemByID(iID, lmExternalID); }
};

}  // namespace velora
