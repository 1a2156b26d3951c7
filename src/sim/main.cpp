/*
 * Passes the arguments to sim_main and returns its result as exit status.
 */
#include "sim.h"

int main(int argc, char** argv) { return sim_main(argc, argv); }
