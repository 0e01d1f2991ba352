// Everything of the class-library layer in one include.
#pragma once

#include "platform/mfc/Archive.h"
#include "platform/mfc/Array.h"
#include "platform/mfc/Codepage.h"
#include "platform/mfc/Exceptions.h"
#include "platform/mfc/File.h"
#include "platform/mfc/Object.h"
#include "platform/mfc/String.h"
#include "platform/mfc/Sync.h"
#include "platform/win/Types.h"
