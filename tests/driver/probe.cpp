// Asks the GPU driver library the loader finds for this process what a
// runtime would ask first, without any runtime, and prints one line:
//   none                no libcuda.so.1 the loader can load
//   VERSION INIT        cuDriverGetVersion's release (-1 where the library
//                       lacks it or refuses) and cuInit(0)'s status (-1
//                       where the library lacks it)
// Exit status 0 in both cases. The program tests use it to learn which of
// a machine's three states they run in: no driver, a driver without a
// device, or a driver with devices (the machine's own report).
#include <dlfcn.h>

#include <cstdio>

int main()
{
    void *driver = dlopen("libcuda.so.1", RTLD_NOW | RTLD_LOCAL);
    if (driver == nullptr) {
        std::puts("none");
        return 0;
    }
    using get_version = int (*)(int *);
    using init = int (*)(unsigned);
    int version = -1;
    auto ask_version = reinterpret_cast<get_version>(dlsym(driver, "cuDriverGetVersion"));
    if (ask_version == nullptr || ask_version(&version) != 0)
        version = -1;
    auto ask_init = reinterpret_cast<init>(dlsym(driver, "cuInit"));
    int status = ask_init == nullptr ? -1 : ask_init(0);
    std::printf("%d %d\n", version, status);
    return 0;
}
