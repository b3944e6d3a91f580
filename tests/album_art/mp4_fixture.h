// Hand-made MP4 layouts with a cover atom, for the album-art reader and the playlist view.
#pragma once

#include <QByteArray>
#include <QtEndian>

namespace velora::test {

inline QByteArray Mp4Atom(const char* type, const QByteArray& body, int64_t size = -1) {
  QByteArray atom(4, '\0');
  qToBigEndian<quint32>(quint32(size >= 0 ? size : body.size() + 8), atom.data());
  return atom + QByteArray(type, 4) + body;
}

// A PNG signature and header with some bytes after it.
inline QByteArray PngBytes() {
  return QByteArray::fromHex("89504e470d0a1a0a0000000d4948445200000001000000010806000000") + QByteArray(40, '\x7f');
}

// A minimal MP4 layout with a cover of `dataType`; `dataSize` overrides the data atom's size.
inline QByteArray Mp4WithCover(quint32 dataType, const QByteArray& picture, int64_t dataSize = -1) {
  QByteArray typeAndLocale(8, '\0');
  qToBigEndian<quint32>(dataType, typeAndLocale.data());
  const QByteArray data = Mp4Atom("data", typeAndLocale + picture, dataSize);
  const QByteArray meta = Mp4Atom(
      "meta", QByteArray(4, '\0') + Mp4Atom("hdlr", QByteArray(25, '\0')) + Mp4Atom("ilst", Mp4Atom("covr", data)));
  return Mp4Atom("ftyp", "M4A ") + Mp4Atom("moov", Mp4Atom("mvhd", QByteArray(100, '\0')) + Mp4Atom("udta", meta)) +
         Mp4Atom("mdat", QByteArray(64, '\x55'));
}

}  // namespace velora::test
