#pragma once

#include <string_view>

#include "base/result.h"
#include "storage/provider.h"

namespace pyra::visit {

// Shows a folder of the local provider in the desktop's file browser and returns without
// waiting for it. The program is "xdg-open" from the search path (none there: nothing
// happens) or the one named by ZUNO_PYRA_FILE_BROWSER (set to an empty text: nothing
// happens). A program that cannot be started is the error. Other providers: nothing
// happens.
Status OpenFileBrowser(storage::Provider& provider, std::string_view folder);

}  // namespace pyra::visit
