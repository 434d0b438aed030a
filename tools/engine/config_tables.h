// The configuration format's field tables and the strict decoding pass over a
// whole configuration (unknown keys, wrong types, unknown typed objects).
#pragma once

#include "schema.h"

namespace sbsub {

/// Decodes the whole configuration strictly; the error is the text after
/// "decode config at <path>: ".
Status decode_options(const json& root);

}  // namespace sbsub
