// ncdetect: plays the network setup against OrvNcDet on a simulated machine and shows what
// it finds, and why.
#include <iostream>

#include "ncdetect/cli.h"
#include "ncdetect/host_platform.h"

int main(int argc, char** argv) {
    HostPlatform platform;
    return RunNcdetect(std::vector<std::string>(argv + 1, argv + argc), platform, std::cout, std::cerr);
}
