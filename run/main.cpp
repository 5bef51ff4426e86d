// Program entry: no arguments, no environment, no configuration; three answers on the console.
#include "run/run_driver.h"
#include "textio/units.h"

int main(int argc, char** argv) { return textio::run_program(argc, argv, run::run_driver); }
