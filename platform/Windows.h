#pragma once
// Everything of the platform layer that code above it calls, as one include.
#include "platform/Com.h"
#include "platform/Guid.h"
#include "platform/Module.h"
#include "platform/Registry.h"
#include "platform/WinError.h"
#include "platform/WinFile.h"
#include "platform/WinHandle.h"
#include "platform/WinDialogs.h"
#include "platform/WinPaths.h"
#include "platform/WinSync.h"
#include "platform/WinThread.h"
#include "platform/WinTypes.h"
