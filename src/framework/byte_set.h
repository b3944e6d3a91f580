// Sets of the numbers 0..255 (regions, hours, minutes and similar choices) and their range text
// ("1-3, 5, 200-255") as commands, events and stored settings write them.
#pragma once

#include <QString>
#include <bitset>
#include <cstdint>
#include <initializer_list>

namespace velora {

using TSetOfByte = std::bitset<256>;

TSetOfByte ByteSet(std::initializer_list<int> members);
// Every number from `first` to `last`.
TSetOfByte ByteSetRange(int first, int last);
inline TSetOfByte FullByteSet() { return TSetOfByte().set(); }

// Runs of consecutive members as "first" or "first-last", separated by ", "; empty for none.
QString ByteSetToText(const TSetOfByte& set);
// Reads a range text (blanks ignored, pieces separated by ","): numbers and ranges "a-b" with
// a <= b <= 255. A piece that is neither (an empty piece, a reversed range, a range end above 255)
// is skipped and logged; the others count. A single number above 255 raises ERangeError, one too
// long for 32 bits EConvertError. The result is intersected with `mask`.
TSetOfByte TextToByteSet(const QString& text, const TSetOfByte& mask);

// The smallest member >= start, or 0 when there is none. "Set is empty" for an empty set.
uint8_t NextInByteSet(const TSetOfByte& set, int start);
uint8_t FirstInByteSet(const TSetOfByte& set);
uint8_t LastInByteSet(const TSetOfByte& set);
// Number of members, 0..256.
int CountByteSet(const TSetOfByte& set);

}  // namespace velora
