// The headless tool `zarn`; everything but this entry point lives in the library.
#include "zarn_cli.h"

int main(int argc, char** argv) { return zarn_main(argc, argv); }
