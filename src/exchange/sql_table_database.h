// Tables of other systems' SQL databases as read-only databases: a base that holds the connection
// and turns a query's rows into browse-tree nodes, a base that opens the connection from the
// settings a user enters, and the song table of SAM Broadcaster 4.
#pragma once

#include <QString>
#include <QVariant>
#include <vector>

#include "application/base_database.h"

namespace velora {

class ISQLConnection;

class ISQLDatabase : public virtual IInterface {
 public:
  static constexpr const char* IID = "{2A7C5E91-4B3D-4F08-A6E2-9D1B0C8F7E35}";
  // The open connection, for callers that run their own SQL under the database's update lock;
  // "Not connected." unless connected.
  virtual Ref<ISQLConnection> GetConnection() = 0;
};

class IConfigurableSQLDatabase : public virtual IInterface {
 public:
  static constexpr const char* IID = "{E5B83F20-7C1A-4D96-8B4E-1F6A2D9C3B70}";
};

class TBaseSQLDatabase : public TBaseAutoLockingDatabase, public virtual ISQLDatabase {
 public:
  using TBaseAutoLockingDatabase::TBaseAutoLockingDatabase;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

  Ref<ISQLConnection> GetConnection() override;

 protected:
  bool IsConnectionAlive() override;
  void DoDisconnect() override;
  void DoExecuteSQL(const QString& iSQL) override;

  // One node per row of the query: the caption and data formats ("%s" places) filled with the
  // texts of the given columns (counted from 0), the duration from iDurationColumn (counted from
  // 1; none below 1).
  void AddNodesFromQuery(const Ref<IDatabaseTree>& iTree, uint32_t iParent, const QString& iSQL,
                         const std::vector<QVariant>& iParameters, TDatabaseTreeNodeType iNodeType,
                         const QString& iCaptionFormat, const std::vector<int>& iCaptionColumns,
                         const QString& iDataFormat, const std::vector<int>& iDataColumns, int iDurationColumn,
                         bool iExpectChildren);

  bool fPing = false;
  Ref<ISQLConnection> fConnection;
};

class TBaseConfigurableSQLDatabase : public TBaseSQLDatabase, public virtual IConfigurableSQLDatabase {
 public:
  using TBaseSQLDatabase::TBaseSQLDatabase;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  QString GetUniqueID() override;

  QString GetProtocol();
  void SetProtocol(const QString& iValue);
  QString GetHost();
  void SetHost(const QString& iValue);
  QString GetDatabase();
  void SetDatabase(const QString& iValue);
  QString GetUser();
  void SetUser(const QString& iValue);
  QString GetPassword();
  void SetPassword(const QString& iValue);

 protected:
  QString GetDefaultCaption() override;
  void DoConnect() override;

 private:
  QString fProtocol;
  QString fHost;  // a server name, or name:port for a server on another port than its driver's
  QString fDatabase;
  QString fUser;
  QString fPassword;
};

// The connection text of the settings, each value quoted by the SQL layer's rule.
QString SQLTableConnectionText(const QString& iProtocol, const QString& iHost, const QString& iDatabase,
                               const QString& iUser, const QString& iPassword);

// The song table "songlist" of SAM Broadcaster 4: browsed by artist, searched by artist and title,
// items made from song IDs and found by file name.
class TSAM4Database : public TBaseConfigurableSQLDatabase {
 public:
  using TBaseConfigurableSQLDatabase::TBaseConfigurableSQLDatabase;
  ~TSAM4Database() override;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

  TDatabaseCapabilities GetCapabilities() override;

 protected:
  Ref<IPlaylistItem> DoCreatePlaylistItem(const QString& iID) override;
  Ref<IDatabaseSearchHandler> DoSearchItems(const QString& iText, TDatabaseSearchFields iFields,
                                            const Ref<IPlaylist>& iResult) override;
  void DoFillDatabaseTree(const Ref<IDatabaseTree>& iTree, uint32_t iParent,
                          const TDatabaseNodeData& iData) override;
  Ref<IPlaylistItem> DoReverseLookup(const QString& iFilename) override;
};

// Node kinds of the song table's browse tree.
inline constexpr int kSAM4Artists = dbtree::ntCustom + 1;  // every artist
inline constexpr int kSAM4Artist = dbtree::ntCustom + 2;   // the songs of one artist

}  // namespace velora
