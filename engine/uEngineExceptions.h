// SPDX-License-Identifier: GPL-3.0-or-later
// Errors that only the engine protocol client raises.
#pragma once

#include "services/uExceptions.h"

namespace rw {

// A request the engine conversation cannot express, such as a level kind
// that a dialect has no command for.
RW_DECLARE_EXCEPTION(ENotSupportedException, Exception);
// An argument outside the values an operation accepts.
RW_DECLARE_EXCEPTION(EArgumentOutOfRangeException, EArgumentException);
// The engine executable is missing.
RW_DECLARE_EXCEPTION(EFileNotFoundException, EIOException);
// The engine could not start, or ended before it answered.
RW_DECLARE_EXCEPTION(EEngineEndedException, Exception);
// A sorted list that refuses duplicates was given one.
RW_DECLARE_EXCEPTION(EStringListError, Exception);
// An operation that a class declares and only its descendants provide.
RW_DECLARE_EXCEPTION(EAbstractError, Exception);

} // namespace rw
