/*
 * Switches the calling thread to deferred cancellation once; a thread-local flag makes later calls
 * return at once.
 */
#include "AudioThreadGuard.h"

#include <pthread.h>

namespace vexadaw
{

void AudioThreadGuard::deferCancellationOnThisThread() noexcept
{
    static thread_local bool deferred = false;
    if (deferred)
        return;
    int previous = 0;
    pthread_setcanceltype (PTHREAD_CANCEL_DEFERRED, &previous);
    deferred = true;
}

} // namespace vexadaw
