/*
 * Wraps one platform critical section so that every call checks the initialised flag first: init
 * refuses a second initialisation, enter and leave refuse a section that is not initialised, and
 * destroy ignores one.
 */
#include "decoder_shell/com/CriticalSection.h"

namespace Quorvel {

int CriticalSection::init()
{
    if (initialized_)
        return QV_STS_CRITICAL_SECTION;
    InitializeCriticalSection(&section_);
    initialized_ = true;
    return 0;
}

void CriticalSection::destroy()
{
    if (!initialized_)
        return;
    DeleteCriticalSection(&section_);
    initialized_ = false;
}

int CriticalSection::enter()
{
    if (!initialized_)
        return QV_STS_CRITICAL_SECTION;
    EnterCriticalSection(&section_);
    return 0;
}

int CriticalSection::leave()
{
    if (!initialized_)
        return QV_STS_CRITICAL_SECTION;
    LeaveCriticalSection(&section_);
    return 0;
}

} // namespace Quorvel
