// The tests' slow disk laid under a program built without it (the built
// monitor), through LD_PRELOAD: every sync, rename and unlink of the process
// waits INMOLD_SLOWDISK_MS, from the moment the file INMOLD_SLOWDISK_FROM
// names exists (at once without it), so that the start-up runs at the
// disk's own pace and the scenario on the slow one; with
// INMOLD_SLOWDISK_ONLY, only the calls on files whose path holds it.
#include "slowdisk.h"

#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

__attribute__((constructor)) void slowDiskFromTheEnvironment()
{
    const char* ms = std::getenv("INMOLD_SLOWDISK_MS");
    if (!ms)
        return;
    const int delay = std::atoi(ms);
    slowdisk::setSlowOnly(std::getenv("INMOLD_SLOWDISK_ONLY"));
    const char* from = std::getenv("INMOLD_SLOWDISK_FROM");
    if (!from) {
        slowdisk::setDelayMs(delay);
        return;
    }
    std::thread([path = std::string(from), delay] {
        while (::access(path.c_str(), F_OK) != 0)
            ::usleep(20000);
        slowdisk::setDelayMs(delay);
    }).detach();
}

} // namespace
