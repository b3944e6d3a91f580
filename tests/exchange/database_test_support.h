// What the database tests share: a tree that records the nodes a database adds, and the lines of
// the instance's system log.
#pragma once

#include <QStringList>
#include <QThread>
#include <vector>

#include "application/database.h"
#include "application/instance_data.h"
#include "application/instance_services.h"
#include "application/logger.h"

namespace velora::test {

// Records the nodes added under each parent.
class TRecordingTree final : public IDatabaseTree {
 public:
  uint32_t AddNode(uint32_t, const Ref<IDatabase>& iDatabase, TDatabaseTreeNodeType iNodeType,
                   const QString& iCaption, bool iExpectChildren, double iDuration, const QString& iData,
                   const QString&, int, const Ref<IPlaylistItem>&) override {
    TDatabaseNodeData node;
    node.Database = iDatabase;
    node.NodeType = iNodeType;
    node.Caption = iCaption;
    node.ExpectChildren = iExpectChildren;
    node.Duration = iDuration;
    node.Data = iData;
    Nodes.push_back(node);
    return uint32_t(Nodes.size());
  }
  TDatabaseNodeData GetDataOfNode(uint32_t iNode) override { return Nodes.at(iNode - 1); }
  QString GetCaptionOfNode(uint32_t iNode) override { return Nodes.at(iNode - 1).Caption; }
  // "type:caption=data" of every node, in order.
  QStringList Lines() const {
    QStringList lines;
    for (const TDatabaseNodeData& node : Nodes)
      lines << QStringLiteral("%1:%2=%3").arg(node.NodeType).arg(node.Caption, node.Data);
    return lines;
  }
  std::vector<TDatabaseNodeData> Nodes;
};

// The nodes the database adds under a parent of that type, caption and data.
inline TRecordingTree FillTree(IDatabase& iDatabase, TDatabaseTreeNodeType iType, const QString& iCaption = {},
                               const QString& iData = {}) {
  TRecordingTree tree;
  TDatabaseNodeData data;
  data.NodeType = iType;
  data.Caption = iCaption;
  data.Data = iData;
  iDatabase.FillDatabaseTree(Ref<IDatabaseTree>(&tree, [](IDatabaseTree*) {}), 0, data);
  return tree;
}

inline QStringList SystemLogLines(const Ref<IInstanceData>& iInstance) {
  QStringList lines;
  Ref<ILogEntryList> entries = dynamic_cast<IInstanceServices&>(*iInstance).GetLogger()->GetEntries();
  for (int i = 0; i < entries->GetCount(); ++i) lines << entries->GetItem(i)->GetMessage();
  return lines;
}

// Whether the line reaches the log within five seconds (the logger may hand lines on later).
inline bool SystemLogHas(const Ref<IInstanceData>& iInstance, const QString& iLine) {
  for (int attempt = 0; attempt < 500; ++attempt) {
    if (SystemLogLines(iInstance).contains(iLine)) return true;
    QThread::msleep(10);
  }
  return false;
}

}  // namespace velora::test
