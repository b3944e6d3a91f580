// The playlist files being read on this thread, each opened from a line of the one before it: an
// M3U or CSV file line that names a playlist file (it becomes an embedded playlist), an M3U
// "#Velora INCLUDE", an embedded playlist of any format. Every reader of a playlist file holds a
// TPlaylistFileLevel while it reads, so one guard covers every way a file can open another. A file
// already open up the chain, or a chain more than kMaxPlaylistFileChain files below the first, is
// refused where it is named (EPlaylistFileRefused, with a warning in the system log): the reader
// turns that line into an error item, and the rest of the file loads. Without it a file that names
// itself would be read again and again until the stack ran out.
#pragma once

#include <QString>

#include "framework/exception.h"
#include "framework/instance_data.h"

namespace velora {

inline constexpr int kMaxPlaylistFileChain = 16;

class EPlaylistFileRefused : public EMessage {
public:
  using EMessage::EMessage;
  QString ClassName() const override { return QStringLiteral("EPlaylistFileRefused"); }
};

// One file of the chain while it is read (a load stays on its thread).
class TPlaylistFileLevel {
public:
  // Raises EPlaylistFileRefused, after logging it as a warning, when the file may not be opened
  // here.
  TPlaylistFileLevel(const Ref<IInstanceData>& iInstance, const QString& iFilename);
  ~TPlaylistFileLevel();
  TPlaylistFileLevel(const TPlaylistFileLevel&) = delete;
  TPlaylistFileLevel& operator=(const TPlaylistFileLevel&) = delete;
};

}  // namespace velora
