// The settings half of a log interface for publishers made by the tests: the filters are held and
// handed back, and the test's class decides what a report does.
#pragma once

#include "application/config_object.h"
#include "application/streaming_services.h"

namespace velora::test {

class TTestLogInterfaceBase : public TConfigObject, public virtual ILogInterface {
public:
  using TConfigObject::TConfigObject;
  TPlaylistItemTypes GetIncludeItemTypes() override { return fTypes; }
  void SetIncludeItemTypes(TPlaylistItemTypes iValue) override { fTypes = iValue; }
  TSetOfByte GetRegions() override { return fRegions; }
  void SetRegions(const TSetOfByte& iValue) override { fRegions = iValue; }
  TLogInterfaceOptions GetOptions() override { return fOptions; }
  void SetOptions(TLogInterfaceOptions iValue) override { fOptions = iValue; }

private:
  TPlaylistItemTypes fTypes;
  TSetOfByte fRegions;
  TLogInterfaceOptions fOptions;
};

}  // namespace velora::test
