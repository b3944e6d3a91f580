#pragma once
// Playlist files of containers, written as text (native and M3U): nested deeper than the program
// could save them itself, or as wide as a day's schedule. The parts are of a minute each (in native
// files of a cueable kind, iPartClass).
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

// The same in M3U: iDepth containers of the kind ("container", "ad" or "region", whose region 1
// holds the next level) one inside the other, each with iParts silences of a minute before the next
// one.
inline QByteArray NestedM3UFile(const QByteArray& iKind, int iDepth, int iParts) {
  QByteArray parts;
  for (int i = 0; i < iParts; ++i) parts += "#Velora SILENCE 60 P" + QByteArray::number(i) + "\n";
  QByteArray open, close;
  for (int i = 0; i < iDepth; ++i) {
    if (iKind == "region") {
      open += "#Velora BEGINREGIONCONTAINER\n#Velora BEGINREGION 1\n" + parts;
      close += "#Velora ENDREGION\n#Velora ENDREGIONCONTAINER\n";
    } else if (iKind == "ad") {
      open += "#Velora BEGINADCONTAINER \"Ads\"  0\n" + parts;
      close += "#Velora ENDADCONTAINER\n";
    } else {
      open += "#Velora BEGINCONTAINER\n" + parts;
      close += "#Velora ENDCONTAINER\n";
    }
  }
  return open + close;
}

// An M3U file of iContainers containers side by side, of iParts silences each.
inline QByteArray WideM3UFile(int iContainers, int iParts) {
  QByteArray file;
  for (int i = 0; i < iContainers; ++i) file += NestedM3UFile("container", 1, iParts);
  return file;
}

}  // namespace velora::test
