#include "core/emailcheck.h"

#include <cstring>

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

bool IsLetter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsDigit(unsigned char c) {
  return c >= '0' && c <= '9';
}

bool IsAtom(unsigned char c) {
  if (c >= 128) return true;
  if (IsLetter(c) || IsDigit(c)) return true;
  return c != '\0' && std::strchr("!#$%&'*+-=?^_{|}~`", c) != nullptr;
}

}  // namespace

bool IsValidEmail(const std::string& address) {
  State state = State::Start;
  int labels = 1;
  for (char ch : address) {
    const auto c = static_cast<unsigned char>(ch);
    switch (state) {
      case State::Start:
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
        if (c == '\r') return false;
        if (c == '"')
          state = State::AfterQuote;
        else if (c == '\\')
          state = State::Escape;
        break;
      case State::Escape:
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
      case State::LocalDot:
        if (IsAtom(c))
          state = State::LocalWord;
        else if (c == '"')
          state = State::Quoted;
        else
          return false;
        break;
      case State::DomainStart:
        if (IsLetter(c))
          state = State::DomainLabel;
        else
          return false;
        break;
      case State::DomainLabel:
        if (c == '-')
          state = State::Hyphen;
        else if (c == '.') {
          state = State::DomainStart;
          ++labels;
        } else if (!IsLetter(c) && !IsDigit(c))
          return false;
        break;
      case State::Hyphen:
        if (IsLetter(c) || IsDigit(c))
          state = State::DomainLabel;
        else if (c != '-')
          return false;
        break;
    }
  }
  return state == State::DomainLabel && labels >= 2;
}

}  // namespace lumen
