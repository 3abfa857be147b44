/*
 * Answers the health request with a fixed text, reading no state.
 */
#include "api/health.h"

namespace pyra::api::health {

Response Get() { return TextAnswer("OK"); }

}  // namespace pyra::api::health
