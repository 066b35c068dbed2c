#include "ThreadPriority.h"

#include <algorithm>
#include <cerrno>

#include <sys/resource.h>
#include <unistd.h>

namespace pelko::ThreadPriority {

namespace {

// Ten steps of niceness leave a thread about a tenth of the share of one at the default.
constexpr int backgroundSteps = 10;

} // namespace

void lowerCurrentThread()
{
    // On Linux the niceness belongs to each thread: `who` 0 is the calling one, the
    // process's id its main thread, whose niceness the background is reckoned from.
    errno = 0;
    const int main = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    if (errno != 0)
        return;
    setpriority(PRIO_PROCESS, 0, std::min(main + backgroundSteps, 19));
}

} // namespace pelko::ThreadPriority
