#pragma once

// GET /api/v1/export (local provider): every stored visit, exactly as stored, in one zip
// archive in the local folder "export", which is then shown in the file browser.

#include <functional>
#include <string>

#include "base/result.h"
#include "visit/answer.h"

namespace pyra::visit::export_ {

// Answers the JSON text "hi"; a failure with its text (status 500), an abort of its work
// with the abort's text after the stack is logged.
Answer Get();

// Each object of the visits folder in listing order, whatever its name, with its stored
// text; a name that cannot be a zip entry (a folder separator, a control character) and a
// file that cannot be read are left out with a warning. A visit stored under its id in
// several cases (by earlier versions) is walked once, under its lower-case id, with the text
// LoadVisitJsonUnder gives for its names; when they cannot be read as one (a document is
// damaged), each of its files is walked as stored. The first failure of the listing or the
// callback ends the walk and is returned.
Status forEachVisit(const std::function<Status(const std::string& name, std::string text)>& fn);

}  // namespace pyra::visit::export_
