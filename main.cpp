/*
 * Builds one topology from fixed arguments and prints its capacitor count.
 */
#include <iostream>

#include "dickson_hybrid_topology.h"

int main()
{
    const Topology topology = dickson_hybrid_topology(5, 0.5, true, false);
    std::cout << "Topology calculated for " << topology.N_caps << " capacitors." << std::endl;
    return 0;
}
