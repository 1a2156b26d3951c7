// The headless tool `zarn`; everything but this entry point lives in the library.
#include "cli.h"

int main(int argc, char** argv) { return zarn_main(argc, argv); }
