#include "model/item_helpers.h"

#include <cmath>

namespace velora {

float DBToLinear(float iDB) { return iDB > -999.0f ? std::pow(10.0f, iDB / 20.0f) : 0.0f; }

float LinearToDB(float iValue) { return iValue > 0.0f ? 20.0f * std::log10(iValue) : -999.0f; }

namespace {

struct TFaderPoint {
  float scale, db;
};
// The fader curve; the last segment goes on beyond the top.
constexpr TFaderPoint kFaderCurve[] = {{0.0f, -200.0f}, {0.03f, -60.0f}, {0.15f, -40.0f},
                                       {0.3f, -30.0f},  {0.5f, -20.0f},  {1.0f, 0.0f}};
constexpr int kFaderSegments = int(std::size(kFaderCurve)) - 1;

// The fader position of iHeadroom decibels.
float HeadroomFactor(float iHeadroom) { return (iHeadroom + 20.0f) * 0.5f / 20.0f + 0.5f; }

}  // namespace

float ScaleToDB(float iScale, float iHeadroom) {
  const float x = iHeadroom <= 0 ? iScale : iScale * HeadroomFactor(iHeadroom);
  if (x <= kFaderCurve[0].scale) return kFaderCurve[0].db;
  int i = 0;
  while (i < kFaderSegments - 1 && x >= kFaderCurve[i + 1].scale) ++i;
  const TFaderPoint& a = kFaderCurve[i];
  const TFaderPoint& b = kFaderCurve[i + 1];
  return a.db + (x - a.scale) * (b.db - a.db) / (b.scale - a.scale);
}

float DBToScale(float iDB, float iHeadroom) {
  if (iDB <= kFaderCurve[0].db) return 0.0f;
  int i = 0;
  while (i < kFaderSegments - 1 && iDB > kFaderCurve[i + 1].db) ++i;
  const TFaderPoint& a = kFaderCurve[i];
  const TFaderPoint& b = kFaderCurve[i + 1];
  const float scale = a.scale + (iDB - a.db) * (b.scale - a.scale) / (b.db - a.db);
  return iHeadroom > 0 ? scale / HeadroomFactor(iHeadroom) : scale;
}

}  // namespace velora
