// quorvel-cli: the editor's button operations for scripts and many files.
#include "cliargs.h"
#include "clirun.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const CliParse parse = ParseArguments(args);
    if (!parse.ok) {
        std::cerr << "quorvel-cli: " << parse.error << "\nTry 'quorvel-cli --help'.\n";
        return EXIT_USAGE;
    }
    const int status = RunCommand(parse.command, std::cin, std::cout, std::cerr);
    std::cout.flush();
    if (std::cout.fail()) {
        // A script reading a truncated answer must not take it for a whole one.
        std::cerr << "quorvel-cli: cannot write to standard output\n";
        return status == EXIT_ALL_DONE ? EXIT_SOME_FAILED : status;
    }
    return status;
}
