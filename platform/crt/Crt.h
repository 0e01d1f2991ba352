#pragma once
// Number text and Windows C runtime behaviour that shows in results, in one
// place and independent of the process locale.

#include "platform/crt/Arithmetic.h"
#include "platform/crt/Format.h"
#include "platform/crt/Parse.h"
#include "platform/crt/Random.h"
#include "platform/crt/Time.h"
