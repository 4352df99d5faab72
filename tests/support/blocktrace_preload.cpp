// Laid under the built monitor with LD_PRELOAD: the crash handler's child
// blocks for good at its first call that may allocate (the symbol texts of
// the back-trace), as a child forked from a threaded process does when the
// crash left the allocator's lock held. It first writes its process number
// into the file INMOLD_BLOCKED_TRACE names, so that a test knows it is
// there and blocked.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

extern "C" char** backtrace_symbols(void* const*, int)
{
    if (const char* mark = std::getenv("INMOLD_BLOCKED_TRACE")) {
        char text[32];
        const int n = std::snprintf(text, sizeof text, "%d\n", int(getpid()));
        const int fd = ::open(mark, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            if (::write(fd, text, size_t(n)) != n)
                std::abort();
            ::close(fd);
        }
    }
    for (;;)
        ::pause();
}
