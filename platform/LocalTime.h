// A file time (seconds since 1970, UTC) as local date and time texts.
#pragma once

#include <cstdint>

#include "platform/Strings.h"

// The short forms of US English: the date "3/7/2024" and the time
// "3:07:09 PM". Empty for a time the system cannot convert.
AnsiString LocalDateText(int64_t time);
AnsiString LocalTimeText(int64_t time);
