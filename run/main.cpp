// Program entry: no arguments, no environment, no configuration; three answers on the console.
#include "run/program.h"
#include "run/run_driver.h"

int main(int argc, char** argv) { return run::run_program(argc, argv, run::run_driver); }
