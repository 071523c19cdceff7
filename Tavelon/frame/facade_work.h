#pragma once
// The work each of the library's operations does, in the words a message gives a person: a
// failure says "Not enough memory to fit the covariate regression.", never the operation's name in
// the code.

#include <string>
#include <string_view>

// The work of the operation named `operation` (a facade method, or a step inside one), completing
// "Not enough memory to ...". An operation the table does not know is "do the processing library's
// work".
std::string FacadeWork(std::string_view operation);

// The start of a refusal of the operation's arguments: "Could not <its work>: ".
std::string RefusalPrefix(std::string_view operation);
