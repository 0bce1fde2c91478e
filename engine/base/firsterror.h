// The first engine error of a clean-up whose steps must all be tried.
#pragma once

#include <exception>

#include "engine/base/engineerror.h"

namespace tolvan {

// Runs each step, catching an engine error and keeping the first one; Raise
// throws it once every step has run.
class TFirstError {
 public:
  template <typename Step>
  void Run(Step step) {
    try {
      step();
    } catch (const ETOLVANEngineError&) {
      if (!First_) First_ = std::current_exception();
    }
  }
  void Raise() const {
    if (First_) std::rethrow_exception(First_);
  }

 private:
  std::exception_ptr First_;
};

}  // namespace tolvan
