// Minimal bodies of parser members whose real bodies are still being written
// in their own files (replies, request handlers, browser relay). Each block is
// removed from here, in the same edit that adds the real body elsewhere, by
// whoever writes that body; the file goes away when it is empty.
#include "QorVqIParser.h"

#include <cstring>

#include "ObjDB.h"
#include "QorFunctionString.h"
#include "qor_debug.h"


// --- browser --- (QorVqIParserSaml.cpp)
// --- end browser ---
