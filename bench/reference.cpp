// The floor for the tool's start-up: the same two leading runtime calls and
// the same count line, linked the same way, and nothing else.
#include <iostream>

#include "gpu/runtime.h"

int main()
{
    static float block[1024];
    static unsigned char symbol[4096];
    int count = 0;
    cudaMemcpyToSymbol(symbol, block, sizeof block, 0, cudaMemcpyHostToDevice);
    cudaGetDeviceCount(&count);
    std::cout << "CUDA device count: " << count << "\n\n";
    return 0;
}
