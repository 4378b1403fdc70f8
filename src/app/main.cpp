/*
 * Hands the command line to runVexoral and exits with its result.
 */
#include "app/Startup.h"

int main(int argc, char** argv) { return runVexoral(argc, argv); }
