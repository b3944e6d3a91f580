#pragma once
// Playlist files of containers, written as text: nested deeper than the program could save them
// itself, or as wide as a day's schedule. The parts are of a cueable kind (iPartClass) of a
// minute each.
#include <QByteArray>

namespace velora::test {

inline QByteArray PartsXML(int iParts, const QByteArray& iPartClass) {
  QByteArray parts;
  for (int i = 0; i < iParts; ++i)
    parts += "<PlaylistItem Class=\"" + iPartClass + "\"><Title>P" + QByteArray::number(i) +
             "</Title><Duration>60</Duration></PlaylistItem>";
  return parts;
}

// A playlist file of iDepth containers one inside the other, each with iParts parts before the
// next one.
inline QByteArray NestedPlaylistFile(int iDepth, int iParts, const QByteArray& iPartClass = "TestCueable") {
  const QByteArray parts = PartsXML(iParts, iPartClass);
  QByteArray open, close;
  for (int i = 0; i < iDepth; ++i) {
    open += "<PlaylistItem Class=\"Container\"><Playlist>" + parts;
    close += "</Playlist></PlaylistItem>";
  }
  return "<Playlist>" + open + close + "</Playlist>";
}

// A playlist file of iContainers containers side by side, of iParts parts each.
inline QByteArray WidePlaylistFile(int iContainers, int iParts, const QByteArray& iPartClass = "TestCueable") {
  const QByteArray container =
      "<PlaylistItem Class=\"Container\"><Playlist>" + PartsXML(iParts, iPartClass) + "</Playlist></PlaylistItem>";
  QByteArray file = "<Playlist>";
  for (int i = 0; i < iContainers; ++i) file += container;
  return file + "</Playlist>";
}

}  // namespace velora::test
