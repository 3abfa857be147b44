/*
 * Turns the exception being handled into a long text with the stack of its throw and a short one.
 * Call it only inside a catch handler: with no current exception, the bare throw terminates the
 * process.
 */
#include "visit/recover.h"

#include <exception>

#include "base/abort.h"
#include "visit/throw_stack.h"

namespace pyra::visit {

Recovered Recover() {
  try {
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

}  // namespace pyra::visit
