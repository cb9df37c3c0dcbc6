// Configure-time probe: the release the header declares and the release of
// the runtime library linked with it, or 0 where the library will not say
// (11.x answers only with a driver present).
#include <cstdio>

#include <cuda_runtime_api.h>

int main()
{
    int library = 0;
    cudaRuntimeGetVersion(&library);
    std::printf("%d %d\n", CUDART_VERSION, library);
    return 0;
}
