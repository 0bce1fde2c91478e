// The database module: the three database components of the run ("MyData",
// "SrcData", "MyControl"), a spare table and the grid colours the forms
// share.
#pragma once

#include <cstdint>
#include <string>

#include "engine/datasets/datasource.h"
#include "engine/datasets/tolvandatabase.h"
#include "engine/datasets/tolvantable.h"

namespace lumen {

// Grid styles the forms rely on, as colour numbers (blue-green-red order)
// that the renderer maps; a style without a background keeps the grid's.
struct TGridStyle {
  const char* name;
  uint32_t background;
  uint32_t text;
  bool bold;
};

// 0x00FFFF yellow, 0x0000FF red, 0xFFFFFF white; text colour 0x80000008 is
// the system's window text. The styles use Verdana 8 point.
inline constexpr uint32_t kWindowText = 0x80000008u;
inline constexpr TGridStyle kGridStyles[] = {
    {"YellowOnBlack", 0x00FFFFu, kWindowText, false},
    {"AquaOnBlack", 16764057u, kWindowText, false},
    {"SkyBlueOnBlack", 16776176u, kWindowText, false},
    {"BlackOnInfobk", 118015u, kWindowText, false},
    {"LockCol", 10930928u, kWindowText, true},
    {"LimeOnBlack", 4709022u, kWindowText, false},
    {"RedOnBlack", 0x0000FFu, 0xFFFFFFu, false},
    {"cxOdd", 0xFFFFFFu, kWindowText, false},
    {"cxEven", 14671581u, kWindowText, false},
};

class TdtaTemp {
 public:
  // The data and control databases on `dataFolder` (the control tables live
  // with the data in a local installation); "SrcData" is pointed at an
  // unpacked branch archive by the import. Nothing connects yet.
  explicit TdtaTemp(const std::string& dataFolder);
  ~TdtaTemp();
  TdtaTemp(const TdtaTemp&) = delete;
  TdtaTemp& operator=(const TdtaTemp&) = delete;

  // Before "MyData" connects: registers the two table passwords with the
  // default session, once per run (gPasswordsRegistered).
  void dbaDataBeforeConnect();

  tolvan::TTOLVANDatabase dbaData;
  tolvan::TTOLVANDatabase dbaData2;
  tolvan::TTOLVANDatabase dbaControl;
  tolvan::TTOLVANTable tblTemp;
  tolvan::TDataSource dtsTemp;
};

// The program's database module while one exists (set by its constructor).
extern TdtaTemp* dtaTemp;

// The second table password registered with the first.
inline constexpr const char* kSecondTablePassword = "hollowgrape";

}  // namespace lumen
