/*
 * Holds the skin category and the three icon lists as file-level values behind plain getters.
 * InitializeUserInterfaceValues fills them once from a PNG store, the variant without an argument
 * passing on PNGStore(), and FinalizeUserInterfaceValues empties them again. The lists stay owned
 * here, so callers get bare pointers that they must neither delete nor use after finalizing.
 */
#include "gui/ui_startup_values.h"

#include <memory>

#include "framework/system_random.h"
#include "gui/png_image_store.h"
#include "model/item_types.h"

namespace velora {

namespace {

QString gSkinCategory;
std::unique_ptr<TPNGImageList> gTimingImages16;
std::unique_ptr<TPNGImageList> gTimingImages22;
std::unique_ptr<TPNGImageList> gItemTypeImages16;

}  // namespace

const QString& SkinCategory() { return gSkinCategory; }
void SetSkinCategory(const QString& category) { gSkinCategory = category; }

// toUpper applies to the digits only, so the prefix stays in lower case: a draw of 0x1A2B gives
// "skin_00001A2B".
QString NewRandomSkinCategory() {
  // The shared generator draws from 0 to 7FFFFFFE, so the first of the eight digits is 0 to 7.
  return QStringLiteral("skin_") +
         QStringLiteral("%1")
             .arg(static_cast<uint32_t>(SystemRandom31()), 8, 16, QLatin1Char('0'))
             .toUpper();
}

TPNGImageList* TimingImages16() { return gTimingImages16.get(); }
TPNGImageList* TimingImages22() { return gTimingImages22.get(); }
TPNGImageList* ItemTypeImages16() { return gItemTypeImages16.get(); }

void InitializeUserInterfaceValues() { InitializeUserInterfaceValues(PNGStore()); }

void InitializeUserInterfaceValues(const TPNGStore& store) {
  // The 16-pixel timing list marks the whole set as built. Without this test a second call would
  // draw another category and free lists whose pointers are already handed out.
  if (gTimingImages16) return;
  gSkinCategory = NewRandomSkinCategory();
  const QString timing = QStringLiteral("timing_");
  gTimingImages16.reset(CreatePNGImageListFromStrings(nullptr, 16, timing, false, false,
                                                      TEnumSet<TTimings>::KeysToIStrings(), store));
  gTimingImages22.reset(CreatePNGImageListFromStrings(nullptr, 22, timing, false, false,
                                                      TEnumSet<TTimings>::KeysToIStrings(), store));
  gItemTypeImages16.reset(
      CreatePNGImageListFromStrings(nullptr, 16, QStringLiteral("itemtype_"), false, false,
                                    TEnumSet<TPlaylistItemTypes>::KeysToIStrings(), store));
}

void FinalizeUserInterfaceValues() {
  gTimingImages16.reset();
  gTimingImages22.reset();
  gItemTypeImages16.reset();
  gSkinCategory.clear();
}

}  // namespace velora
