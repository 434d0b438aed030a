// The host's value-or-error types, used here too.
#pragma once

#include "lib/result.h"

namespace sbsub {
using orvyn::Err;
using orvyn::Error;
using orvyn::Ok;
using orvyn::Result;
using orvyn::Status;
}  // namespace sbsub
