/*
 * Checks an address in a single pass with a state machine that takes one character per step and
 * never goes back. The local-part states lead over the at sign to the domain states, and a
 * character that does not fit the current state refuses the address at once. What remains is
 * judged by the state at the end of the text and the number of domain labels.
 */
#include "core/emailcheck.h"

#include <cstring>

#include "core/asciitext.h"
#include "engine/base/charset.h"

namespace lumen {

namespace {

enum class State {
  Start,
  LocalWord,
  Quoted,
  Escape,
  AfterQuote,
  LocalDot,
  DomainStart,
  DomainLabel,
  Hyphen
};

bool IsLetterOrDigit(char c) { return IsAsciiLetter(c) || tolvan::IsDigitChar(c); }

// Below 32 and DEL: never part of an address, not even quoted or escaped,
// where a line break would carry on into a mail header.
bool IsControl(char c) { return static_cast<unsigned char>(c) < 32 || c == '\x7f'; }

bool IsAtom(char c) {
  if (static_cast<unsigned char>(c) >= 128 || IsLetterOrDigit(c)) return true;
  // strchr also finds the terminating NUL of its list, so without the first test a NUL byte would
  // count as an atom character.
  return c != '\0' && std::strchr("!#$%&'*+-=?^_{|}~`", c) != nullptr;
}

}  // namespace

bool IsValidEmail(const std::string& address) {
  State state = State::Start;
  // Starts at 1 for the label after the at sign; dots in the local part are not counted.
  // "john@example" ends with 1 and is refused.
  int labels = 1;
  for (char c : address) {
    switch (state) {
      // A local word starts at the beginning and after each dot alike.
      case State::Start:
      case State::LocalDot:
        if (IsAtom(c))
          state = State::LocalWord;
        else if (c == '"')
          state = State::Quoted;
        else
          return false;
        break;
      case State::LocalWord:
        if (c == '@')
          state = State::DomainStart;
        else if (c == '.')
          state = State::LocalDot;
        else if (!IsAtom(c))
          return false;
        break;
      case State::Quoted:
        if (IsControl(c)) return false;
        if (c == '"')
          state = State::AfterQuote;
        else if (c == '\\')
          state = State::Escape;
        break;
      case State::Escape:
        if (IsControl(c)) return false;
        state = State::Quoted;
        break;
      case State::AfterQuote:
        if (c == '@')
          state = State::DomainStart;
        else if (c == '.')
          state = State::LocalDot;
        else
          return false;
        break;
      case State::DomainStart:
        if (IsAsciiLetter(c))
          state = State::DomainLabel;
        else
          return false;
        break;
      case State::DomainLabel:
        if (c == '-') {
          state = State::Hyphen;
        } else if (c == '.') {
          state = State::DomainStart;
          ++labels;
        } else if (!IsLetterOrDigit(c)) {
          return false;
        }
        break;
      case State::Hyphen:
        if (IsLetterOrDigit(c))
          state = State::DomainLabel;
        else if (c != '-')
          return false;
        break;
    }
  }
  return state == State::DomainLabel && labels >= 2;
}

}  // namespace lumen
