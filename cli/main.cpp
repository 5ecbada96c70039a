/*
 * Runs the command-line client on the standard streams and returns its exit code.
 */
#include "MosspostCli.h"

#include <iostream>

int main(int argc, char** argv) {
    TMosspostCli cli(std::cin, std::cout, std::cerr);
    return cli.run(argc, argv);
}
