// Declares every dictionary row as fld::Name. The codec core defines the rows both dictionaries hold,
// each library's dictionary source the rows of its own; code shared by both libraries names only rows
// that both dictionaries hold.
#pragma once

#include "codec/FieldDescriptor.h"

namespace fld {
#define KDX_FIELD(tag, name, type, length, kind, in, description) extern const FieldDescriptor name;
#include "codec/Fields.def"
#undef KDX_FIELD
}  // namespace fld
