// The statutory submission files of the open payroll month: the EPF
// contribution file, the SOCSO and EIS contribution files and the PCB/CP38
// tax deduction file. Each writer reads the open pay rows of "MyData", checks
// them, and writes its file(s) whole through TTextFileSet, or nothing.
//
// Common rules: 8-bit text as stored (Windows-1252), one record per line,
// CR LF after every line, no end-of-file mark, fields joined without
// separators. "L n" is left-justified in n (blanks after), "R n" right-
// justified (blanks before), "Z n" a whole number with zeros in front; sen
// are taken exactly from the Currency amounts, rounded to the sen. A text
// longer than a column that is not cut is refused before anything is written.
//
// EPF file (name prefer.expepffile, no extension added):
//   record 0  "0" epfformname cocontact ", " cnbranch (as stored)
//   record 1  "1" | coepfno Z9 | mmyyyy                        (16)
//   record 2  "2" | member no. Z8 | IC letter 1 | IC number 12 |
//             eepfinit L3 | ename upper L34 cut | erepf Z5 | eeepf Z5 | eno
//   record 3  "3" | sum of member nos. Z13 | count Z5 | sum erepf Z7 |
//             sum eeepf Z7                                     (33)
//   Member no.: first 8 characters of eepfno, as a whole number, 0 when not
//   one. IC text: enewicno, else eoldicno, without blanks before and after
//   it, "-" removed, R12, upper case,
//   twelve "0" when blank; a leading letter goes to the letter column and
//   the rest L12, else the letter is a blank.
// SOCSO and EIS files (prefer.expsocfile / expeisfile), one line per pay row
// in both:
//   record H  "H" + own file name less its first ".TXT", L8
//   record D  "D" | cosocsono without blanks L12 cut | IC without "-" and
//             blanks R12 | esocsono L9 cut | mmyyyy | ename upper L150 cut |
//             sen of ee+er Z14 | conumber L20 | ddmmyyyy or 8 blanks |
//             "B"/"H"/blank | 12 blanks                       (245)
//             conumber over 20 with "(" is cut before the "(" and trimmed.
//             B: ejoin in the month; else H: eleft in the month.
//   record T  "T" | count Z7 | sum of the lines' sen Z14       (22)
// PCB file (tax number digits Z10 + mm + "_" + yyyy + ".txt"):
//   record H  "H" | cohqitaxno digits Z10 | coitaxno digits Z10 | yyyy | mm |
//             sum pcbdeduct sen Z10 | pcb count Z5 | sum cp38 sen Z10 |
//             cp38 count Z5                                    (57)
//   record D  "D" | eitaxno before "(" first ten digits Z10 | ewifecode or "0" |
//             ename L60 | eoldicno L12 | enewicno digits L12 |
//             epassport L12 cut | country code, or 2 blanks | pcbdeduct sen Z8 |
//             cp38 sen Z8 | eno L10 cut                         (136)
//   The header's sums and counts are those of the lines; a tax number of
//   more than 10 digits is refused.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "payroll/textfileset.h"

namespace lumen {

// A check before writing failed; the message is for the user.
class EStatFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a writer did: the paths written (none when the month had no rows for
// the file, and then `Warning` is the text to show) and the number of
// employee lines per file.
struct TStatFileResult {
  std::vector<std::string> Paths;
  int32_t Lines = 0;
  std::string Warning;
};

// The three exports by their module code, the tag of the export form.
enum class TStatExport : int32_t { SocsoEis = 800085, Epf = 800090, Pcb = 800095 };

// Refuses with EStatFileError when the preferences lack the company number
// the export needs (SOCSO number; EPF number as a whole number; income tax
// number and branch).
void CheckCompanyNumbers(TStatExport kind);

// The open payroll month "yyyymm"; EStatFileError when there is none or when
// rows of several months are open (naming them).
std::string OpenPayrollMonth();

// The file(s) of a writer, read and checked but not yet written.
struct TStatFilePlan {
  TTextFileSet Files;
  TStatFileResult Result;
};

// Each reads and checks the file(s) of the open month for `folder` (kept as
// given); EStatFileError for a refused check.
TStatFilePlan PlanEpfFile(const std::string& folder);
TStatFilePlan PlanSocsoEisFiles(const std::string& folder);
TStatFilePlan PlanPcbFile(const std::string& folder);

// Each writes its plan's file(s), replacing earlier files of the same names.
// Raise EStatFileError for a refused check and EInOutError for a failed
// write; neither leaves a file.
TStatFileResult WriteEpfFile(const std::string& folder);
TStatFileResult WriteSocsoEisFiles(const std::string& folder);
TStatFileResult WritePcbFile(const std::string& folder);

}  // namespace lumen
