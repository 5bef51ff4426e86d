// The yardstick of the start-up benchmark: a C++ program that does nothing, built with the same
// compiler and flags as the program and started the same way.
int main() { return 0; }
