/*
 * Turns the exception being handled into a log entry and a text for the failed request, by
 * throwing it again and sorting it by type.
 */
#include "base/recover.h"

#include <exception>

#include "base/abort.h"
#include "base/throw_stack.h"

namespace pyra {

Recovered Recover() {
  try {
    // Needs an exception in flight: without one, a bare throw ends the process through
    // std::terminate.
    throw;
  } catch (const Abort& e) {
    return {"recovered from panic with message(" + std::string(e.what()) +
                ") and stack : " + StackOfThrow(&e),
            e.what()};
  } catch (const std::exception& e) {
    return {"recovered from panic with error(" + std::string(e.what()) +
                ") and stack : " + StackOfThrow(&e),
            e.what()};
  } catch (...) {
    return {"unknown error type", "unknown error type"};
  }
}

}  // namespace pyra
