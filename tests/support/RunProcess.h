#pragma once
// One-shot commands for tests: a program run to its end with some input, whose output the test reads
// (a Python check of a file the code wrote, a reference value computed by Python).
// Threads: the test thread.

#include <string>
#include <vector>

namespace farview::test {

struct ProcessResult {
  int status = -1;     // the exit status, or -1 when the program could not run or was killed
  std::string output;  // what it wrote to standard output
};

// Runs `argv` (argv[0] looked up in PATH) with `input` on its standard input and waits for it.
// Standard error goes to the test's standard error.
ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& input = {});

// Runs the Python the build found on `script` (given as text) with the arguments.
ProcessResult runPython(const std::string& script, const std::vector<std::string>& arguments = {},
                        const std::string& input = {});

}  // namespace farview::test
