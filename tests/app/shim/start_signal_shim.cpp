// Preloaded into the program under test (LD_PRELOAD): the process sends itself the signal named by
// KAV_START_SIGNAL as its application loads the window system's plugin, that is while the
// application is being made, long before the program's windows or its message loop are there.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

extern "C" void* dlopen(const char* file, int mode) {
    using Open = void* (*)(const char*, int);
    static const auto next = reinterpret_cast<Open>(::dlsym(RTLD_NEXT, "dlopen"));
    static bool sent = false;
    if (!sent && file != nullptr && std::strstr(file, "/platforms/") != nullptr) {
        sent = true;
        if (const char* number = std::getenv("KAV_START_SIGNAL")) ::kill(::getpid(), std::atoi(number));
    }
    return next(file, mode);
}
