// Values the whole user interface shares, made once at program start before any instance or
// window exists and released at program end: the configuration category of the skin settings and
// the icon lists of the items' timing kinds and item types. Every window of the process uses
// them; they are written on the main thread only.
#pragma once

#include <QString>

namespace velora {

class TPNGStore;
class TPNGImageList;

// The category every skin setting is read under. Until the layout and skin module sets it to
// "skin", it is a name drawn at random for this run ("skin_" + eight upper-case hexadecimal
// digits, the first 0 to 7) that no file carries, so every skin read gives the reader's default.
const QString& SkinCategory();
void SetSkinCategory(const QString& category);
// A newly drawn random category name of that form.
QString NewRandomSkinCategory();

// Icons of the timing kinds (16 and 22 pixels) and of the item types (16 pixels): image i is the
// icon of the member with ordinal i. Null before InitializeUserInterfaceValues and after
// FinalizeUserInterfaceValues.
TPNGImageList* TimingImages16();
TPNGImageList* TimingImages22();
TPNGImageList* ItemTypeImages16();

// At program start: draws the skin category, then builds the three lists from `store` ("timing_"
// and "itemtype_" + the member keys in lower case). Calling it again changes nothing.
void InitializeUserInterfaceValues();
void InitializeUserInterfaceValues(const TPNGStore& store);
// At program end: frees the lists, then empties the skin category.
void FinalizeUserInterfaceValues();

}  // namespace velora
