// The picture of a machine: one self-contained HTML page (inline style sheet and SVG, a little plain script
// it does not need) of the detection and its explanation. Per bus, a grid of the searches against the places
// they examined, each cell coloured and lettered by what answered there, with the explanation's own line;
// the hardware time of each search as a bar; the report's table and the registry's network cards. Every
// text is the report's or the explanation's words (words.h); nothing is worked out again here.
#pragma once

#include <ostream>
#include <string>

#include "setup/detection.h"
#include "explain/explain.h"

// `library` names the library's version, as --version gives it.
void WriteMachinePage(std::ostream& out, const Detection& detection, const Explanation& explanation, const std::string& library);

// The text made readable (ReadableText: UTF-8, control characters shown) with every character that means
// something in HTML written as its reference: safe inside an element and inside a quoted attribute.
std::string HtmlEscape(const std::string& text);
