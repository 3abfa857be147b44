#pragma once

#include <string>

namespace pyra {

// The call stack at the point where an exception object (the address a handler catches by
// reference) was thrown, one frame a line with function names; the current stack when
// that throw was not recorded on this thread.
std::string StackOfThrow(const void* exception_object);

}  // namespace pyra
