/*
 * Passes the command line and std::cout to Main, whose result becomes the exit code.
 */
#include <iostream>

#include "app/driver.h"

int main(int argc, char* argv[]) { return Main(argc, argv, std::cout); }
