#pragma once

#include "api/http.h"

namespace pyra::api::health {

// GET /api/health: 200 "OK" as plain text, nothing else.
Response Get();

}  // namespace pyra::api::health
