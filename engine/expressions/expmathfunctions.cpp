// Numeric, date and time functions of the evaluator, EXTRACT, and the clock
// and random-number seams. A NULL argument gives NULL unless a function says
// otherwise; a float result that is not finite raises TOLVAN_MAXVALERR, except
// where a function turns a floating-point failure into NULL.
#include <atomic>
#include <cmath>
#include <random>

#include "engine/base/dateutils.h"
#include "engine/expressions/expevaldetail.h"
#include "engine/expressions/expoperators.h"
#include "engine/expressions/expvalues.h"
#include "engine/expressions/valueconvert.h"

namespace tolvan {

using namespace expval;

namespace {

constexpr long double kPi = 3.14159265358979323846264338327950288L;
// 2^63 is one past the largest int64_t, so TruncToInt64 refuses it while -2^63 still has a place.
constexpr long double kTwo63 = 9223372036854775808.0L;

// A null pointer means that ConversionNow supplies the time. The pointer is atomic because
// SetEvaluatorClock may run while other threads evaluate.
std::atomic<double (*)()> gClock{nullptr};

// Each thread gets its own generator, seeded from the random device on first use, so drawing needs
// no lock.
std::mt19937_64& Generator() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  return generator;
}

// The range is tested before the cast, because casting a floating value that int64_t cannot hold
// is undefined. The condition is written as a negated "inside" test so that NaN, which fails both
// comparisons, is refused too.
int64_t TruncToInt64(long double x, const TExpToken& node) {
  if (!(x > -kTwo63 - 1 && x < kTwo63)) RaiseValueRange(node);
  return static_cast<int64_t>(x);
}

// CEIL and FLOOR keep all 64 bits of the whole part.
int64_t CeilFloor(long double x, bool ceil, const TExpToken& node) {
  // The whole part is held unsigned so that the step below cannot be a signed overflow.
  uint64_t whole = static_cast<uint64_t>(TruncToInt64(x, node));
  long double fraction = x - std::trunc(x);
  // Truncation goes toward zero, so only one side needs a step: for 2.5 the whole part is 2 and
  // CEIL makes it 3, for -2.5 it is -2 and FLOOR makes it -3.
  if (ceil && fraction > 0) ++whole;
  if (!ceil && fraction < 0) --whole;
  return static_cast<int64_t>(whole);
}

// The order of the tests matters: a zero exponent gives 1 even for a zero base, and a zero base
// with a positive exponent returns before the logarithm is reached.
long double Power(long double x, long double y) {
  if (y == 0) return 1;
  if (x == 0 && y > 0) return 0;
  // Whole exponents avoid the logarithm, which has no value for a negative base: (-2)^3 is -8
  // here. The limit keeps the loop below to at most 31 rounds.
  if (std::trunc(y) == y && std::fabs(y) <= 2147483647.0L) {
    uint64_t n = static_cast<uint64_t>(std::fabs(y));
    long double result = 1, base = x;
    // Squaring by the bits of n: for n = 5 (binary 101) the first round takes x, the second only
    // squares, and the third multiplies by x^4, giving x^5.
    for (; n != 0; n >>= 1) {
      if (n & 1) result *= base;
      base *= base;
    }
    // A negative exponent is inverted at the end, so 2^-3 is 1/8; a zero base gives an infinity
    // here, which is left to the caller's store.
    return y < 0 ? 1 / result : result;
  }
  // A negative base with a fractional exponent comes out as NaN.
  return std::exp(y * std::log(x));
}

}  // namespace

// Passing null brings back ConversionNow.
void SetEvaluatorClock(double (*localNow)()) { gClock.store(localNow); }

// Reseeds the calling thread's generator only; other threads keep their own sequences.
void SetEvaluatorRandomSeed(uint64_t seed) { Generator().seed(seed); }

// Splits the source into a day number and the milliseconds within that day, then answers the part
// from one of the two. A Time has no day, so its date parts are 0, and a Date has no milliseconds,
// so its time parts are 0.
void EvaluateExtract(const TExpToken& source, TExpToken& function) {
  if (source.IsNull) return SetNullCleared(function);
  function.IsNull = false;
  int64_t day = 0, ms = 0;
  bool hasDate = false;
  switch (source.DataType) {
    case fldDATE:
      day = IntOf(source);
      hasDate = true;
      break;
    case fldTIME: ms = IntOf(source); break;
    case fldTIMESTAMP: {
      // Rounding comes before the split, so that a fraction just under a full millisecond carries
      // into the second, minute or day.
      long double v = std::round(FloatOf(source));
      // Keeps the cast below within int64_t; NaN fails the comparison and is refused as well.
      if (!(std::fabs(v) < 1e18L)) RaiseValueRange(function);
      int64_t whole = static_cast<int64_t>(v);
      day = whole / MSECS_PER_DAY;
      ms = whole % MSECS_PER_DAY;
      // Integer division truncates toward zero, so a moment before day 0 leaves a negative
      // remainder: -1 gives day 0 and ms -1, corrected to day -1 and the last millisecond of that
      // day.
      if (ms < 0) {
        ms += MSECS_PER_DAY;
        --day;
      }
      hasDate = true;
      break;
    }
    default: break;
  }
  // Checked for the time parts too, so HOUR of a timestamp outside the range raises just as YEAR
  // does.
  if (hasDate && (day < MinTimeStampDate || day > MaxTimeStampDate)) RaiseValueRange(function);
  const double dt = static_cast<double>(day - DATE_DELTA);
  int64_t answer = 0;
  // The switches below rely on the extract codes being consecutive and in this order: parts 0 to 5
  // need a date, 6 to 9 need the milliseconds.
  const int part = function.Code - efExtractYear;  // YEAR .. MSECOND
  if (part <= 5) {
    if (hasDate) {
      TDateParts parts = DecodeDate(dt);
      switch (part) {
        case 0: answer = parts.Year; break;
        case 1: answer = parts.Month; break;
        case 2: answer = IsoWeekNumber(dt); break;
        case 3: answer = parts.Day; break;
        case 4: answer = IsoDayOfWeek(dt); break;
        default: answer = DayOfYearOf(dt); break;
      }
    }
  } else {
    // For 45296789 ms the parts are hour 12, minute 754 % 60 = 34, second 45296 % 60 = 56 and
    // millisecond 789.
    switch (part) {
      case 6: answer = ms / 3600000; break;
      case 7: answer = ms / 60000 % 60; break;
      case 8: answer = ms / 1000 % 60; break;
      default: answer = ms % 1000; break;
    }
  }
  StoreInt(function, answer);
}

namespace expeval {

// Returns false without touching the node when the code is not one of its own, and true once the
// node holds its answer or its NULL.
bool EvaluateNumericFunction(TExpToken& node, const TExpEvalContext& c) {
  const uint8_t code = node.Code;
  switch (code) {
    case efPi: StoreFloat(node, kPi); return true;
    case efRand: {
      TExpToken* range = node.GetArgument(0);
      if (range != nullptr) EvaluateExpression(*range, c);
      // Drawn before the range is looked at, so a NULL or empty range still advances the sequence.
      double unit = std::generate_canonical<double, 53>(Generator());
      if (range == nullptr || range->IsNull) {
        Write<double>(node, unit);
        return true;
      }
      // Only the low 32 bits of the range count, and a range that is not an integer becomes 0 and
      // so gives NULL.
      int64_t n = IsInteger(*range) ? static_cast<int32_t>(IntOf(*range)) : 0;
      // A range of 0 or less draws from nothing.
      if (n <= 0) {
        SetNullCleared(node);
        return true;
      }
      // A unit of 0.73 with a range of 10 gives 7.
      Write<double>(node, std::floor(unit * static_cast<double>(n)));
      return true;
    }
    case efMod:
      // Handed to the MOD operator, so function and operator share their rules for NULL and a zero
      // divisor.
      EvaluateBinaryOperator(eoMod, EvalArg(node, 0, c), EvalArg(node, 1, c), c.Locale, node);
      return true;
    case efAbs:
    case efRound:
    case efTrunc:
    case efCeil:
    case efFloor:
    case efSign:
    case efACos:
    case efASin:
    case efATan:
    case efATan2:
    case efCos:
    case efCot:
    case efDegrees:
    case efExp:
    case efLog:
    case efLog10:
    case efPower:
    case efRadians:
    case efSin:
    case efSqrt:
    case efTan: break;
    default: return false;
  }

  TExpToken& x = EvalArg(node, 0, c);
  TExpToken* second = nullptr;
  // Only these two functions need the second argument evaluated here; the optional digits of ROUND
  // and TRUNC are read in their own case.
  if (code == efATan2 || code == efPower) second = &EvalArg(node, 1, c);
  if (x.IsNull || (second != nullptr && second->IsNull)) {
    SetNullCleared(node);
    return true;
  }
  node.IsNull = false;
  const long double v = FloatOf(x);
  // Finite as a double, not only as an extended: EXP(1000) overflows the
  // stored form and is NULL like EXP(100000).
  auto nullWhenFailed = [&node](long double r) {
    if (!std::isfinite(static_cast<double>(r)))
      SetNullCleared(node);
    else
      StoreFloat(node, r);
  };

  switch (code) {
    case efAbs:
      if (x.DataType == fldFLOAT)
        StoreFloat(node, std::fabs(v));
      else if (x.DataType == fldBCD)
        StoreCurrency(node, CurrencyOf(x).Raw() < 0 ? -CurrencyOf(x) : CurrencyOf(x), x.Scale);
      else {
        // The magnitude of the most negative value does not fit its type.
        const int64_t n = IntOf(x);
        const bool overflow = n == INT64_MIN;
        // Negating INT64_MIN would be undefined, so it is passed on unchanged with the overflow
        // flag.
        StoreCheckedInt(node, n < 0 && !overflow ? -n : n, overflow);
      }
      break;
    case efRound:
    case efTrunc: {
      TExpToken* digits = node.GetArgument(1);
      int n = 0;
      if (digits != nullptr) {
        EvaluateExpression(*digits, c);
        // The decimals are taken as one unsigned byte: -1 becomes 255, which
        // the rounding routines cap (20 decimals for Float, 4 for Currency).
        n = static_cast<uint8_t>(IsInteger(*digits) ? IntOf(*digits) : 0);
      }
      if (x.DataType == fldFLOAT) {
        double d = Read<double>(x);
        StoreFloat(node, code == efRound ? RoundDecimals(n, d) : TruncDecimals(n, d));
      } else if (x.DataType == fldBCD) {
        Currency value =
            code == efRound ? RoundCurrency(n, CurrencyOf(x)) : TruncCurrency(n, CurrencyOf(x));
        // ROUND stores with the scale of the result node, TRUNC with that of its argument.
        StoreCurrency(node, value, code == efRound ? node.Scale : x.Scale);
      } else {
        // Integers have no decimals to cut, so they pass through whatever the digits say.
        StoreInt(node, IntOf(x));
      }
      break;
    }
    case efCeil:
    case efFloor: StoreInt(node, CeilFloor(v, code == efCeil, node)); break;
    case efSign: StoreInt(node, v < 0 ? -1 : (v > 0 ? 1 : 0)); break;
    case efACos:
    case efASin:
      // Tested up front so that an argument outside -1 to 1 ends as NULL, not as a NaN handed to
      // StoreFloat.
      if (std::isnan(v) || v < -1 || v > 1)
        SetNullCleared(node);
      else
        StoreFloat(node, code == efACos ? std::acos(v) : std::asin(v));
      break;
    case efATan: StoreFloat(node, std::atan(v)); break;
    case efATan2: StoreFloat(node, std::atan2(v, FloatOf(*second))); break;
    case efCos: StoreFloat(node, std::cos(v)); break;
    case efSin: StoreFloat(node, std::sin(v)); break;
    case efTan: StoreFloat(node, std::tan(v)); break;
    case efCot: {
      long double t = std::tan(v);
      // A zero tangent is turned into an infinity so that it takes the same path to NULL as any
      // other failure.
      nullWhenFailed(t == 0 ? HUGE_VALL : 1 / t);
      break;
    }
    case efDegrees: StoreFloat(node, v * 180 / kPi); break;
    case efRadians: StoreFloat(node, v * kPi / 180); break;
    case efExp: nullWhenFailed(std::exp(v)); break;
    case efLog:
    case efLog10:
      // The negated test catches zero, negative numbers and NaN together.
      if (!(v > 0))
        SetNullCleared(node);
      else
        nullWhenFailed(code == efLog ? std::log(v) : std::log10(v));
      break;
    // Unlike EXP, a failed power is not turned into NULL here; it goes to StoreFloat as it is.
    case efPower: StoreFloat(node, Power(v, FloatOf(*second))); break;
    case efSqrt: StoreFloat(node, std::sqrt(v)); break;
    default: break;
  }
  return true;
}

bool EvaluateDateFunction(TExpToken& node, const TExpEvalContext& c) {
  const uint8_t code = node.Code;
  if (code >= efExtractYear && code <= efExtractMSecond) {
    EvaluateExtract(EvalArg(node, 0, c), node);
    return true;
  }
  if (code >= efYearsFromMSecs && code <= efMSecsFromMSecs) {
    TExpToken& x = EvalArg(node, 0, c);
    if (x.IsNull) {
      SetNullCleared(node);
      return true;
    }
    node.IsNull = false;
    // The fraction of a millisecond is cut off, and a count beyond int64_t raises.
    int64_t ms = TruncToInt64(FloatOf(x), node);
    // The table is indexed by function code, so its order must follow the codes from
    // efYearsFromMSecs to efMSecsFromMSecs.
    static constexpr int64_t (*kSplit[])(int64_t) = {MSecsYears,   MSecsDays,    MSecsHours,
                                                     MSecsMinutes, MSecsSeconds, MSecsMillis};
    StoreInt(node, kSplit[code - efYearsFromMSecs](ms));
    return true;
  }
  if (code == efCurrentDate || code == efCurrentTime || code == efCurrentTimestamp) {
    // Loaded once, so that a concurrent SetEvaluatorClock(nullptr) cannot slip in between the test
    // and the call.
    double (*clock)() = gClock.load();
    TTimeStamp now = DateTimeToTimeStamp(clock != nullptr ? clock() : ConversionNow());
    node.IsNull = false;
    if (code == efCurrentDate)
      Write<int32_t>(node, now.Date);
    else if (code == efCurrentTime)
      Write<int32_t>(node, now.Time);
    else
      Write<double>(node, static_cast<double>(now.Date) * MSECS_PER_DAY + now.Time);
    return true;
  }
  return false;
}

}  // namespace expeval
}  // namespace tolvan
