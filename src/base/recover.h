#pragma once

#include <string>

namespace pyra {

// What a recovery point makes of the exception it caught.
struct Recovered {
  std::string message;  // the error log entry, with the stack of the throw
  std::string error;    // the text the request fails with
};

// Call only inside a catch block: the exception being handled. An Abort carries a message,
// any other standard exception an error; anything else is of an unknown type.
Recovered Recover();

}  // namespace pyra
