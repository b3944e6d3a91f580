// The peak-data cache: blocks of 4096 peak values that peak analyzers computed, kept in an SQLite
// file ("peakdata.db") under the key of location, level of detail and block number, so that a
// waveform opened again shows at once. The service knows nothing of audio. The core GUI module
// owns the instance's service and hands it out through IPeakDataServiceProvider; analyzers look
// it up as optional and work without a cache when no module provides one.
#pragma once

#include <QString>

#include "framework/time_values.h"
#include "framework/update_object.h"
#include "model/peak_analyzer.h"

namespace velora {

class IPeakDataService : public virtual IInterface {
public:
  static constexpr const char* IID = "{8B1F4C62-2E7A-4D3B-9C05-6A1D7E3F2B48}";
  // The shortest duration of one block, in seconds, worth storing for levels above 0.
  virtual double GetCacheThreshold() = 0;
  virtual void SetCacheThreshold(double iValue) = 0;
  // True and the block when a stored block is not older than iFileDate (every block of the
  // location valid for that date is then marked as used now); errors are logged and give false.
  virtual bool GetPeakData(const QString& iURL, int iLevel, int iIndex, TDateTime iFileDate, TPeakData& oData) = 0;
  // Stores a block (errors are logged); prunes blocks unused for the lifetime at most once an hour.
  virtual void SetPeakData(const QString& iURL, int iLevel, int iIndex, const TPeakData& iData) = 0;
  // Removes every block of the location; errors reach the caller.
  virtual void DeletePeakData(const QString& iURL) = 0;
  // Hands every stored block of the location not older than iFileDate to the analyzer, in level
  // and block order, and marks them as used now; a bad block is logged and ends the reading.
  virtual void FillCache(const QString& iURL, TDateTime iFileDate, const Ref<IPeakAnalyzer>& iAnalyzer) = 0;
};

// Implemented by the module that owns the instance's peak-data service.
class IPeakDataServiceProvider : public virtual IInterface {
public:
  static constexpr const char* IID = "{3D6E0A91-5B27-4F8C-A1E4-92C7B05D6F13}";
  virtual Ref<IPeakDataService> GetPeakDataService() = 0;
};

// The service of the first loaded module that provides one; empty when none does.
Ref<IPeakDataService> FindPeakDataService(const Ref<IInstanceData>& iInstance);

// A local date-time as the SQLite caches store it: sortable text ("2026-12-15 16:00:00.000"), so
// that comparisons in SQL follow time; cut-offs are computed the same way, never with SQLite's
// own date(), which works in UTC.
QString SQLTimeText(TDateTime value);

class TPeakDataService : public TUpdateObject, public virtual IPeakDataService {
public:
  explicit TPeakDataService(Ref<IInstanceData> instance);
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

  double GetCacheThreshold() override;
  void SetCacheThreshold(double iValue) override;
  bool GetPeakData(const QString& iURL, int iLevel, int iIndex, TDateTime iFileDate, TPeakData& oData) override;
  void SetPeakData(const QString& iURL, int iLevel, int iIndex, const TPeakData& iData) override;
  void DeletePeakData(const QString& iURL) override;
  void FillCache(const QString& iURL, TDateTime iFileDate, const Ref<IPeakAnalyzer>& iAnalyzer) override;

  // The database file: "PeakdataFile" of section "Options", else "peakdata.db" in the root folder.
  QString DatabaseFile();

private:
  double fCacheThreshold = 120.0;
  int fCacheLifetime = 14;  // days
  TDateTime fLastPruneCheck = 0;
};

}  // namespace velora
