// Seed rows of `taxallow`: the relief, tax-exempt allowance and deduction claim codes.
#include "schema/seeds.h"

namespace lumen {
namespace {

// clang-format off
// record, cat, code, shortdesc, fulldesc, limittype, limitamt, expdate, grp, maxamt
constexpr const char* kCells[] = {
    "40", "COMPDEDN", "CHILD", "Relief for eligible children", "Relief for eligible children", "amtperyear", "2000.00", nullptr, "1", "2000.00",
    "41", "COMPDEDN", "DISINDIVIDUAL", "Disabled individual", "A futher deduction iof RM6,000 s allowed if the individual is a disabled person", "amtperyear", "6000.00", nullptr, "2", "6000.00",
    "42", "COMPDEDN", "DISSPOUSE", "Disabled husband/wife", "A futher deduction of RM5,000 is given in respect of a disabled husband/wife", "amtperyear", "5000.00", nullptr, "3", "5000.00",
    "43", "COMPDEDN", "EPF", "Employees' Provident Fund or Other Approved Schemes", "Employees' Provident Fund or Other Approved Schemes", "amtperyear", "4000.00", nullptr, "4", "4000.00",
    "44", "COMPDEDN", "INDIVIDUAL", "Relief for individual", "Relief or RM9,000 for an individual in respect of himself and his dependent relatives is granted automatically", "amtperyear", "9000.00", nullptr, "5", "9000.00",
    "45", "COMPDEDN", "INSURANCE", "Takaful or life insurance premiums", "Takaful or life insurance premiums", "amtperyear", "3000.00", nullptr, "4", "3000.00",
    "46", "COMPDEDN", "SPOUSE", "Husband/Wife relief if no source of income, no total income or elected for join assessment", "Husband/Wife relief if no source of income, no total income or elected for join assessment", "amtperyear", "4000.00", nullptr, "7", "4000.00",
    "47", "EXEMPT", "BILLBROADBAND", "Monthly bills for broadband subscription in the name of the employee/employer + registration/install", "Monthly bills for broadband subscription in the name of the employee/employer + registration/install", "1only", "0.00", nullptr, "8", "0.00",
    "48", "EXEMPT", "BILLFIXEDLINE", "Monthly bills for fixed line telephone in the name of the employee/employer + registration/install", "Monthly bills for fixed line telephone in the name of the employee/employer + registration/install", "1only", "0.00", nullptr, "9", "0.00",
    "49", "EXEMPT", "BILLMOBILEPH", "Monthly bills for mobile phone in the name of the employee/employer + registration/install", "Monthly bills for mobile phone in the name of the employee/employer + registration/install", "1only", "0.00", nullptr, "10", "0.00",
    "50", "EXEMPT", "BILLPAGER", "Monthly bills for pager in the name of the employee/employer + registration/install", "Monthly bills for pager in the name of the employee/employer + registration/install", "1only", "0.00", nullptr, "11", "0.00",
    "51", "EXEMPT", "BILLPDA", "Monthly bills for PDA in the name of the employee/employer + registration/install", "Monthly bills for PDA in the name of the employee/employer + registration/install", "1only", "0.00", nullptr, "12", "0.00",
    "52", "EXEMPT", "CHILDCARE", "Child care allowance for children up to 12 years of age", "Child care allowance for children up to 12 years of age", "amtperyear", "2400.00", nullptr, "13", "2400.00",
    "53", "EXEMPT", "GIFTFIXEDLINE", "Gift of fixed line in the name of the employee/employer + registration/install", "Gift of fixed line in the name of the employee/employer + registration/install", "1only", "0.00", nullptr, "14", "0.00",
    "54", "EXEMPT", "GIFTMOBILEPH", "Gift of mobile phone", "Gift of mobile phone", "1only", "0.00", nullptr, "15", "0.00",
    "55", "EXEMPT", "GIFTPAGER", "Gift of pager in the name of the employee/employer + registration/install", "Gift of pager in the name of the employee/employer + registration/install", "1only", "0.00", nullptr, "16", "0.00",
    "56", "EXEMPT", "GIFTPDA", "Gift of personal digital assistant (PDA) in the name of the employee/employer + registration/install", "Gift of personal digital assistant (PDA) in the name of the employee/employer + registration/install", "1only", "0.00", nullptr, "17", "0.00",
    "57", "EXEMPT", "INTEREST", "Subsidised interest for housing, education or car loan if loan taken is <=300,000", "Subsidised interest for housing, education or car loan if loan taken is <=300,000", "amtspent", "0.00", nullptr, "18", "0.00",
    "58", "EXEMPT", "MEALALLOW", "Meal allowance received on a regular basis and given at the same rate to all employees", "Meal allowance received on a regular basis and given at the same rate to all employees", "amtspent", "0.00", nullptr, "19", "0.00",
    "59", "EXEMPT", "PARKING", "Parking rate and parking allowance (restricted to amount expended)", "Parking rate and parking allowance (restricted to amount expended)", "amtspent", "0.00", nullptr, "20", "0.00",
    "60", "EXEMPT", "PERQUISITE", "Perquisite provided to the employee for past achievement award, etc.", "Perquisite provided to the employee for past achievement award, etc.", "amtperyear", "2000.00", nullptr, "21", "2000.00",
    "61", "EXEMPT", "PETROL", "Petrol card, petrol allowance, travel allowance...", "Petrol card, petrol allowance, travel allowance...", "amtperyear", "6000.00", nullptr, "22", "6000.00",
    "62", "OPTDEDN", "ALIMONY", "Payment of alimony to former wife", "Payment of alimony to former wife", "amtperyear", "4000.00", nullptr, "23", "4000.00",
    "63", "OPTDEDN", "BASICSUPPORT", "Basic supporting equipment", "Basic supporting equipment", "amtperyear", "6000.00", nullptr, "24", "6000.00",
    "64", "OPTDEDN", "BREASTFEED", "Purchase of breast feeding equipment", "Purchase of breast feeding equipment", "amtperyear", "1000.00", nullptr, "25", "1000.00",
    "65", "OPTDEDN", "CHILDCAREFEE", "Child care fees for child care centre / kindergarten", "Child care fees for child care centre / kindergarten", "amtperyear", "3000.00", nullptr, "26", "3000.00",
    "66", "OPTDEDN", "DOMESTICTOUR", "Domestic tourism expenditure - Expires 31/12/2022", "Domestic tourism expenditure - Expires 31/12/2022", "amtperyear", "1000.00", "2022-12-31", "27", "1000.00",
    "67", "OPTDEDN", "EDUMEDINS", "Education and medical insurance", "Education and medical insurance", "amtperyear", "3000.00", nullptr, "28", "3000.00",
    "68", "OPTDEDN", "EVCHARGING", "Electric vehicle (EV) charging facilities expenditure", "Electric vehicle (EV) charging facilities expenditure", "amtperyear", "2500.00", "2023-12-31", "29", "2500.00",
    "69", "OPTDEDN", "HIGHEDUSELF", "Higher education fees for self", "Higher education fees for self", "amtperyear", "7000.00", nullptr, "30", "7000.00",
    "70", "OPTDEDN", "LIFECOMPUTER", "Purchase of computer, smartphone and tablet - Expires 31/12/2022", "Purchase of computer, smartphone and tablet - Expires 31/12/2022", "amtperyear", "2500.00", "2022-12-31", "31", "2500.00",
    "71", "OPTDEDN", "LIFEREADING", "Purchase or subscription of reading materials", "Purchase or subscription of reading materials", "amtperyear", "2500.00", nullptr, "32", "2500.00",
    "72", "OPTDEDN", "LIFESPORTS", "Sports equipment and sports facilities", "Sports equipment and sports facilities", "amtperyear", "500.00", nullptr, "33", "500.00",
    "73", "OPTDEDN", "MEDEXAM", "Complete medical examination (Balance from MEDSERIOUS up to limit amount)", "Complete medical examination (Balance from MEDSERIOUS up to limit amount)", "amtperyear", "1000.00", nullptr, "34", "1000.00",
    "74", "OPTDEDN", "MEDICAL", "Medical treatment, special needs or carer expenses for parents", "Medical treatment, special needs or carer expenses for parents", "amtperyear", "8000.00", nullptr, "35", "8000.00",
    "75", "OPTDEDN", "MEDSERIOUS", "Medical expenses on serious diseases", "Medical expenses on serious diseases", "amtperyear", "10000.00", nullptr, "34", "10000.00",
    "76", "OPTDEDN", "NETSSPN", "Net deposit in Skim Simpanan Pendidikan Nasional (SSPN)", "Net deposit in Skim Simpanan Pendidikan Nasional (SSPN)", "amtperyear", "8000.00", "2024-12-31", "37", "8000.00",
    "77", "OPTDEDN", "PRS", "Private Retirement Scheme (PRS) and deferred annuity", "Private Retirement Scheme (PRS) and deferred annuity", "amtperyear", "3000.00", "2025-12-31", "38", "3000.00",
    "78", "OPTDEDN", "SOCSO", "Socso", "A relief not exceeding RM350 is allowed in respect of contribution to the Social Security Organisation (SOCSO) made or suffered by the individual in the basis year.", "amtperyear", "350.00", nullptr, "39", "350.00",
    "84", "OPTDEDN", "LIFEINSURANCE", "Relief for life insurance premiums", "Relief for life insurance premiums", "amtperyear", "4000.00", nullptr, "40", "3000.00",
    "85", "OPTDEDN", "EPFOPT", "Contributions to Employees' Provident Fund or approved funds", "Contributions to Employees' Provident Fund or approved funds", "amtperyear", "4000.00", nullptr, "40", "4000.00",
    "86", "OPTDEDN", "ZAKATREBATE", "Zakat paid by employee direct to Pusat Zakat", "Zakat paid by employee direct to Pusat Zakat and does not appear in the payslip or EA form.", "amtspent", "0.00", nullptr, "0", "0.00",
};
// clang-format on

}  // namespace

// The 10 must match both the cells per row and the fields of the table definition, as cells are
// matched to fields by position. A nullptr in expdate stores no value, so that code carries no
// expiry date; a date is written year-month-day. A nonzero limitamt goes with amtperyear, while
// the 1only and amtspent rows hold 0.00. Codes can share a grp: MEDEXAM and MEDSERIOUS both have
// 34. Records skip from 78 to 84 but still rise, and the table's counter continues at 87, so a row
// added here with record 87 needs the counter raised too.
SeedRows TaxallowSeedRows() { return {"taxallow", 10, kCells}; }

}  // namespace lumen
