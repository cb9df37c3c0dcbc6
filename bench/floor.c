/* The floor under any program that reports the devices: it loads the GPU
 * driver's library as the CUDA runtime does, and writes the count line the
 * runtime's "insufficient driver" answer gives, with no C++ library and no
 * runtime. Built dynamic and static by bench/startup.sh. */
#include <dlfcn.h>
#include <unistd.h>

int main(void)
{
    static const char line[] = "CUDA device count: 0\n\n";
    void *driver = dlopen("libcuda.so.1", RTLD_NOW);

    (void)driver;
    return write(STDOUT_FILENO, line, sizeof line - 1) == (ssize_t)(sizeof line - 1) ? 0 : 1;
}
